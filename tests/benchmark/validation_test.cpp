// The decoy benchmark: threaded scores against Energy::Execute, seeded decoys, statistics, and
// `pairpot validate` as a black box on a few training chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "builders/builder.h"
#include "potential/energy.h"
#include "benchmark/validation_decoys.h"
#include "benchmark/validation_stats.h"
#include "benchmark/validation_threading.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

// Three short training chains (46, 53 and 58 residues, 4 to 6 glycines each).
const char* const smallChains[] = {"top100_1cnrH__.pdb.gz", "top100_1iroH__.pdb.gz",
                                   "top100_1bpiH__.pdb.gz"};

std::string TrainingFile(const std::string& name) {
  return std::string(PAIRPOT_SOURCE_DIR) + "/data/training/structures/" + name;
}
std::string CorpusFile(const std::string& name) {
  return std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + name;
}

// A structure read from a file, holding its path text as long as the chain borrows it.
struct ReadStructure {
  std::string path;
  std::unique_ptr<Chain> chain;
};

std::unique_ptr<ReadStructure> Read(const std::string& path) {
  auto read = std::make_unique<ReadStructure>();
  read->path = path;
  Chain whole('*', read->path.c_str());
  EXPECT_EQ(1, whole.ReadPDB()) << path;
  read->chain = FirstModel(whole);
  return read;
}

struct KindCase {
  const char* name;
  PotentialKind kind;
  bool directed;
};
const KindCase kinds[] = {{"cb", PotentialKind::CB, false},
                          {"cb-directed", PotentialKind::CB, true},
                          {"all", PotentialKind::AllAtoms, false},
                          {"ca", PotentialKind::CA, false}};

// The default parameters of a kind, counted on the three small chains.
std::unique_ptr<Energy> SmallPotential(const KindCase& kind) {
  PairCounts counts(BuildOptions::ForKind(kind.kind, kind.directed));
  for (const char* name : smallChains) {
    const auto structure = Read(TrainingFile(name));
    ResidueList residues(*structure->chain);
    counts.Add(residues.get(), residues.size());
  }
  return pairpot::MakePotential(counts);
}

// The small potential made harder to score: the total stops 2 A before the end of the table,
// and one bin that real pairs fill (3.5 to 4 A for all atoms, 6 to 6.5 A for one point per
// residue) is +infinity on every even row, which the total must count as 10 per pair.
std::unique_ptr<Energy> HarshPotential(const KindCase& kind) {
  std::unique_ptr<Energy> potential = SmallPotential(kind);
  potential->MaxApplicabilityDistance = potential->MaxDistance - 2.0;
  const int forbidden = kind.kind == PotentialKind::AllAtoms ? 7 : 12;
  for (int row = 0; row < potential->NTypes; row += 2)
    for (int column = 0; column < potential->NTypes; ++column)
      potential->poten[row][column][forbidden] = std::numeric_limits<double>::infinity();
  return potential;
}

double ExecuteOn(Energy& potential, Chain& chain) {
  ResidueList residues(chain);
  return potential.Execute(residues.get());
}

TEST(ThreadingScorer, GivesExecutesTotalForTheNativeAndShuffledSequences) {
  for (const KindCase& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<Energy> potential = HarshPotential(kind);

    for (const char* name : smallChains) {
      SCOPED_TRACE(name);
      const auto structure = Read(TrainingFile(name));
      const Chain& native = *structure->chain;
      const std::unique_ptr<Chain> backbone = BackboneChain(native, native.resType);
      ResidueList residues(*backbone);
      ThreadingScorer scorer(*potential, residues.get(), residues.size());

      std::vector<int> shuffled = native.resType;
      DecoyRandom random(DecoySeed(7, name));
      Shuffle(shuffled, random);
      const std::vector<int>* sequences[] = {&native.resType, &shuffled};
      std::vector<double> threaded;
      for (const std::vector<int>* sequence : sequences) {
        // Execute sees the decoy as a chain of its own: the shuffled types on the backbone.
        const std::unique_ptr<Chain> decoy = BackboneChain(native, *sequence);
        threaded.push_back(scorer.Score(*sequence));
        EXPECT_EQ(ExecuteOn(*potential, *decoy), threaded.back());
      }
      EXPECT_NE(threaded[0], threaded[1]) << "the sequence must matter";
      // Scoring again reuses the scratch tables; nothing may carry over.
      EXPECT_EQ(threaded[0], scorer.Score(native.resType));
    }
  }
}

TEST(ThreadingScorer, RefusesSideChainsThatWouldTieDecoysToTheNative) {
  const std::unique_ptr<Energy> potential = SmallPotential(kinds[0]);
  const auto structure = Read(TrainingFile(smallChains[0]));
  ResidueList residues(*structure->chain);
  EXPECT_THROW(ThreadingScorer(*potential, residues.get(), residues.size()), std::invalid_argument);
}

TEST(Decoys, ShufflesAreSeededPermutationsPinnedAcrossBuilds) {
  std::vector<int> first(10), again(10), other(10);
  for (int i = 0; i < 10; ++i) first[i] = again[i] = other[i] = i;
  DecoyRandom a(DecoySeed(1, "x.pdb")), b(DecoySeed(1, "x.pdb")), c(DecoySeed(2, "x.pdb"));
  Shuffle(first, a);
  Shuffle(again, b);
  Shuffle(other, c);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_NE(DecoySeed(1, "x.pdb"), DecoySeed(1, "y.pdb"));
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Pinned: the documented benchmark figures hold for exactly these decoys, so a change to the
  // seeding, the bounded draw or the shuffle must show here.
  EXPECT_EQ(first, std::vector<int>({5, 9, 1, 0, 3, 8, 4, 7, 6, 2}));
}

TEST(Decoys, DrawsAreInRangeAndGaussianNoiseHasTheRequestedSpread) {
  DecoyRandom random(5);
  int seen[3] = {0, 0, 0};
  for (int i = 0; i < 30000; ++i) {
    const uint64_t draw = random.Below(3);
    ASSERT_LT(draw, 3u);
    ++seen[draw];
  }
  for (const int count : seen) EXPECT_NEAR(count, 10000, 400);  // about 4.5 sd

  // Per-coordinate noise on the atoms the file supplied; absent atoms stay fillers.
  const auto structure = Read(CorpusFile("1ubq.pdb.gz"));
  const Chain& native = *structure->chain;
  const std::unique_ptr<Chain> noisy = NoisyChain(native, 2.0, random);
  double sum = 0, squares = 0;
  int moved = 0;
  for (size_t a = 0; a < native.atomX.size(); ++a) {
    if (native.atomMissing[a]) {
      EXPECT_EQ(noisy->atomX[a], native.atomX[a]);
      continue;
    }
    for (const double d : {noisy->atomX[a] - native.atomX[a], noisy->atomY[a] - native.atomY[a],
                           noisy->atomZ[a] - native.atomZ[a]}) {
      sum += d, squares += d * d, ++moved;
    }
  }
  ASSERT_GT(moved, 1500);
  EXPECT_NEAR(sum / moved, 0.0, 0.15);
  EXPECT_NEAR(std::sqrt(squares / moved), 2.0, 0.1);
}

TEST(Decoys, FirstModelDropsLaterModelsAndBackboneKeepsOnlyNCaCO) {
  // two_models.pdb: GLY and ALA, the second model displaced; only the first may remain.
  const auto structure = Read(std::string(PAIRPOT_TEST_DATA) + "/two_models.pdb");
  const Chain& first = *structure->chain;
  ASSERT_EQ(2, first.residueCount);
  EXPECT_EQ(1, first.modelCount);
  EXPECT_EQ(1.0, first.atomX[0]);

  // Threaded as TRP (14 slots) and GLY: N, CA, C, O carried over, every other slot absent.
  const std::unique_ptr<Chain> threaded = BackboneChain(first, {17, 7});
  ASSERT_EQ(2, threaded->residueCount);
  EXPECT_EQ(17, threaded->resType[0]);
  const int trpAtoms = Chain::aa[17].nAtoms;
  ASSERT_EQ(trpAtoms + 4, static_cast<int>(threaded->atomX.size()));
  for (int slot = 0; slot < trpAtoms; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(slot >= 4, threaded->atomMissing[slot] != 0);
    if (slot < 4) {
      EXPECT_EQ(first.atomX[slot], threaded->atomX[slot]);
    }
  }
  // The ALA's C-beta from the file is dropped: a placed one stands in for every residue.
  EXPECT_EQ(first.atomX[first.resFirstAtom[1] + 2], threaded->atomX[trpAtoms + 2]);
  EXPECT_THROW(BackboneChain(first, {7}), std::invalid_argument);
}

TEST(Statistics, RankCorrelationZScoreAndMedian) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct CorrelationCase {
    const char* name;
    std::vector<double> x, y;
    double expected;
  };
  const CorrelationCase cases[] = {
      {"monotone but not linear", {0, 0.5, 1, 2, 4}, {-9, -8, 1, 50, 51}, 1.0},
      {"reversed", {0, 1, 2, 3}, {4, 3, 2, 1}, -1.0},
      // Four noisy copies per level: even a perfect order cannot reach 1 with tied levels.
      {"tied levels",
       {0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       0.97518223535750},
      // Ranks x: 1, 2.5, 2.5, 4; y: 1, 2, 3, 4 -> sxy 4.5, sxx 4.5, syy 5.
      {"tie in x", {1, 2, 2, 3}, {1, 2, 3, 4}, 4.5 / std::sqrt(4.5 * 5)},
  };
  for (const CorrelationCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.expected, RankCorrelation(c.x, c.y), 1e-12);
  }
  EXPECT_TRUE(std::isnan(RankCorrelation({1, 2, 3}, {5, 5, 5})));

  EXPECT_DOUBLE_EQ(-2.5, ZScore(-1.0, {2, 4, 6}));  // mean 4, sample sd 2
  EXPECT_TRUE(std::isnan(ZScore(1.0, {3, 3, 3})));
  EXPECT_EQ(2.5, Median({4, 1, nan, 3, 2}));
  EXPECT_EQ(3.0, Median({5, 1, 3}));
  EXPECT_EQ(2.0, Mean({1, nan, 3}));
}

// `pairpot validate` on a scratch copy of three training chains and two corpus structures (one
// of them with three models), with potentials of the default parameters built from those chains.
class ValidateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir.File("training"));
    fs::create_directories(dir.File("corpus"));
    fs::create_directories(dir.File("potentials"));
    for (const char* name : smallChains)
      fs::copy_file(TrainingFile(name), dir.File("training/") + name);
    for (const char* name : {"1ubq.pdb.gz", "1tos.pdb.gz"})
      fs::copy_file(CorpusFile(name), dir.File("corpus/") + name);
    for (const KindCase& kind : kinds)
      ASSERT_EQ(1, SmallPotential(kind)->WritePotential(
                       (dir.File("potentials/") + kind.name + ".pot").c_str()));
  }

  ProcessRun Validate(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "validate",         "--training",   dir.File("training"),  "--corpus",
        dir.File("corpus"), "--potentials", dir.File("potentials")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(dir, PAIRPOT_CLI, args);
  }

  TempDir dir;
};

TEST_F(ValidateCommand, PrintsOneRowPerPartAndKindAndRepeatsItselfExactly) {
  const std::vector<std::string> options = {
      "--folds",        "3", "--shuffles", "20",
      "--noise-copies", "2", "--details",  dir.File("details.tsv")};
  const ProcessRun run = Validate(options);
  ASSERT_EQ(0, run.status) << run.err;
  const std::string header =
      "| part | kind | structures | ranked first | ranked first, ≥50 residues | median z | "
      "median z, ≥50 residues | noise rank correlation, median | noise rank correlation, mean "
      "|\n|---|---|---:|---:|---:|---:|---:|---:|---:|\n";
  EXPECT_EQ(0u, run.out.find(header)) << run.out;
  for (const std::string part : {"cross-validation", "corpus"})
    for (const KindCase& kind : kinds) {
      SCOPED_TRACE(part + " " + kind.name);
      const size_t structures = part == "corpus" ? 2 : 3;
      EXPECT_NE(std::string::npos, run.out.find("| " + part + " | " + kind.name + " | " +
                                                std::to_string(structures) + " | "));
    }
  // The folds' counts merged give back the potentials built from all three chains.
  EXPECT_EQ(std::string::npos, run.err.find("warning")) << run.err;
  const std::string details = ReadFileBytes(dir.File("details.tsv"));
  EXPECT_EQ(1u + 4 * 3 + 4 * 2,
            static_cast<size_t>(std::count(details.begin(), details.end(), '\n')));

  const ProcessRun again = Validate(options);
  EXPECT_EQ(run.out, again.out);
  EXPECT_EQ(details, ReadFileBytes(dir.File("details.tsv")));
  // Another seed gives other decoys, hence other figures.
  std::vector<std::string> reseeded = options;
  reseeded.insert(reseeded.end(), {"--seed", "99"});
  ASSERT_EQ(0, Validate(reseeded).status);
  EXPECT_NE(details, ReadFileBytes(dir.File("details.tsv")));
}

TEST_F(ValidateCommand, WarnsWhenAShippedPotentialIsNotWhatItsTrainingSetGives) {
  // Tables changed after building: the folds' potentials would not be built like this one.
  const std::string cb = dir.File("potentials/cb.pot");
  ASSERT_EQ(1, HarshPotential(kinds[0])->WritePotential(cb.c_str()));
  const ProcessRun run = Validate({"--part", "cv", "--kinds", "cb,ca", "--shuffles", "5",
                                   "--noise-copies", "1", "--folds", "3", "--quiet"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("pairpot: warning: " + cb)) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("ca.pot")) << run.err;
}

TEST_F(ValidateCommand, FailsWithStatusAndFileName) {
  struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const FailureCase cases[] = {
      {"absent potential", {"--kinds", "cb,nothere", "--part", "corpus"}, 1, "nothere.pot"},
      {"one fold", {"--folds", "1"}, 2, "--folds"},
      {"unknown part", {"--part", "both"}, 2, "--part"},
      {"negative seed", {"--seed", "-1"}, 2, "--seed"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = Validate(c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
}

}  // namespace
}  // namespace pairpot::testing
