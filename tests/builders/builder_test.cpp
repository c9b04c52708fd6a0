// Building potentials: pair counts through the scoring engine, both averaging schemes against
// energies worked out by hand, excluded-volume bins, header fields, directed blocks, determinism.
#include "builders/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "potential/energy.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

constexpr int ala = 0, gly = 7, arg = 1;
constexpr double infinity = std::numeric_limits<double>::infinity();

std::string Fixture(const std::string& name) {
  return std::string(PAIRPOT_TEST_DATA) + "/" + name;
}

// The hand-worked training set: CA kind, residues one apart or more, three 2 A bins up to 6 A.
//   builder_ala_gly_ala.pdb: ALA1-GLY2 at 3.0 A (bin 1); ALA3 lies 6.5 and 7.2 A away (ignored).
//   builder_three_gly.pdb:   GLY1-GLY2 and GLY1-GLY3 at 2.5 A (bin 1), GLY2-GLY3 at 5.0 A (bin 2).
// Both partners are credited, so every pair counts once in each direction:
//   N_AG = N_GA = (0, 1, 0), N_GG = (0, 4, 2); N(r) = (0, 6, 2), M = 8.
BuildOptions HandWorkedOptions() {
  BuildOptions options = BuildOptions::ForKind(PotentialKind::CA);
  options.chainSeparationMin = 1;
  options.minDistance = 0;
  options.maxDistance = 6;
  options.nBins = 3;
  options.maxApplicabilityDistance = 6;
  return options;
}

PairCounts HandWorkedCounts(const BuildOptions& options) {
  PairCounts counts(options);
  AddStructureFile(counts, Fixture("builder_ala_gly_ala.pdb"));
  AddStructureFile(counts, Fixture("builder_three_gly.pdb"));
  return counts;
}

TEST(PairCounts, CountsTheHandWorkedTable) {
  const PairCounts counts = HandWorkedCounts(HandWorkedOptions());
  struct Cell {
    int a, b, bin;
    int64_t count;
  };
  const Cell nonzero[] = {{ala, gly, 1, 1}, {gly, ala, 1, 1}, {gly, gly, 1, 4}, {gly, gly, 2, 2}};
  int64_t total = 0;
  for (int a = 0; a < 20; ++a)
    for (int b = 0; b < 20; ++b)
      for (int bin = 0; bin < 3; ++bin) total += counts.Count(0, a, b, bin);
  EXPECT_EQ(total, 8) << "a pair counted outside the cells below";
  for (const Cell& c : nonzero) {
    SCOPED_TRACE(::testing::Message() << c.a << "-" << c.b << " bin " << c.bin);
    EXPECT_EQ(counts.Count(0, c.a, c.b, c.bin), c.count);
  }
  EXPECT_EQ(counts.proteins, 2);
  EXPECT_EQ(counts.atoms, 6);  // one CA per residue
  EXPECT_EQ(counts.pairs, 8);
}

struct EnergyCase {
  const char* cell;
  int a, b, bin;
  double energy;
};

void ExpectEnergies(const Energy& e, const std::vector<EnergyCase>& cases) {
  for (const EnergyCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cell << " bin " << c.bin);
    if (std::isinf(c.energy))
      EXPECT_EQ(e.poten[c.a][c.b][c.bin], c.energy);
    else
      EXPECT_NEAR(e.poten[c.a][c.b][c.bin], c.energy, 1e-12);
  }
}

TEST(MakePotential, SparseDataCorrectionMatchesHandComputation) {
  BuildOptions options = HandWorkedOptions();
  options.averaging = Averaging::Sippl;
  options.sigma = 0.5;  // large, so the correction shows
  const auto e = pairpot::MakePotential(HandWorkedCounts(options));
  // E = ln(1 + m s) - ln(1 + m s f_ab/f), f = N(r)/M = (0, 3/4, 1/4).
  // AG: m = 1, f_AG = (0, 1, 0); GG: m = 6, f_GG = (0, 4/6, 2/6); AA, RR: m = 0.
  const double s = 0.5;
  ExpectEnergies(
      *e, {
              {"AG", ala, gly, 1, std::log(1 + s) - std::log(1 + s * 1.0 / 0.75)},
              {"AG", ala, gly, 2, std::log(1 + s) - std::log(1 + 0.0)},
              {"GA", gly, ala, 1, std::log(1 + s) - std::log(1 + s * 1.0 / 0.75)},
              {"GG", gly, gly, 1, std::log(1 + 6 * s) - std::log(1 + 6 * s * (4.0 / 6) / 0.75)},
              {"GG", gly, gly, 2, std::log(1 + 6 * s) - std::log(1 + 6 * s * (2.0 / 6) / 0.25)},
              {"AA never seen", ala, ala, 1, 0.0},
              {"RR never seen", arg, arg, 2, 0.0},
              {"bin 0 empty for every type", ala, gly, 0, infinity},
              {"bin 0 empty for every type", gly, gly, 0, infinity},
              {"bin 0 empty for every type", arg, arg, 0, infinity},
          });
}

TEST(MakePotential, PseudocountMatchesHandComputation) {
  BuildOptions options = HandWorkedOptions();
  options.averaging = Averaging::Pseudocount;
  for (const double q : {1.0, 0.25}) {
    SCOPED_TRACE(q);
    options.pseudocount = q;
    const auto e = pairpot::MakePotential(HandWorkedCounts(options));
    // Every one of the 400 cells gets q per bin; the reference pools the pseudocounted cells:
    // f(r) = (N(r) + 400 q) / (M + 400 q * 3), f_ab(r) = (N_ab(r) + q) / (m_ab + 3 q).
    auto f = [q](double nr) { return (nr + 400 * q) / (8 + 1200 * q); };
    ExpectEnergies(*e, {
                           {"AG", ala, gly, 1, -std::log(((1 + q) / (1 + 3 * q)) / f(6))},
                           {"AG", ala, gly, 2, -std::log((q / (1 + 3 * q)) / f(2))},
                           {"GG", gly, gly, 1, -std::log(((4 + q) / (6 + 3 * q)) / f(6))},
                           {"GG", gly, gly, 2, -std::log(((2 + q) / (6 + 3 * q)) / f(2))},
                           {"AA never seen", ala, ala, 1, -std::log((1.0 / 3) / f(6))},
                           {"bin 0 empty for every type", gly, gly, 0, infinity},
                           {"bin 0 empty for every type", arg, ala, 0, infinity},
                       });
  }
}

TEST(MakePotential, IdealGasMatchesHandComputation) {
  BuildOptions options = HandWorkedOptions();
  options.averaging = Averaging::IdealGas;
  options.pseudocount = 5;
  for (const double alpha : {1.61, 0.0}) {
    SCOPED_TRACE(alpha);
    options.alpha = alpha;
    const auto e = pairpot::MakePotential(HandWorkedCounts(options));
    // Bin centres 1, 3, 5 A; the last bin's centre is the cutoff. Expected count of a cell:
    // its own count at the cutoff times (r / 5)^alpha. AG has none at the cutoff, GG has 2.
    const double q = 5, expectedGG1 = 2 * std::pow(3.0 / 5, alpha);
    ExpectEnergies(*e, {
                           {"AG", ala, gly, 1, -std::log((1 + q) / q)},
                           {"AG", ala, gly, 2, 0.0},
                           {"GG", gly, gly, 1, -std::log((4 + q) / (expectedGG1 + q))},
                           {"GG at the cutoff", gly, gly, 2, 0.0},
                           {"AA never seen", ala, ala, 1, 0.0},
                           {"bin 0 empty for every type", gly, gly, 0, infinity},
                       });
    EXPECT_EQ(e->AveragingType, 2);
  }
}

TEST(MakePotential, CapLowersLargeFiniteEntriesOnly) {
  BuildOptions options = HandWorkedOptions();
  options.averaging = Averaging::Pseudocount;
  options.pseudocount = 1;
  const auto uncapped = pairpot::MakePotential(HandWorkedCounts(options));
  options.cap = 0.1;
  const auto capped = pairpot::MakePotential(HandWorkedCounts(options));
  ASSERT_GT(uncapped->poten[ala][gly][2], 0.1);  // the entry the cap must lower
  for (int a : {ala, gly, arg})
    for (int b : {ala, gly, arg})
      for (int bin = 0; bin < 3; ++bin) {
        const double before = uncapped->poten[a][b][bin], after = capped->poten[a][b][bin];
        if (std::isinf(before))
          EXPECT_EQ(after, before) << "+infinity keeps its own rule";
        else
          EXPECT_EQ(after, std::min(before, 0.1));
      }
}

TEST(BuildOptions, IdealGasRefusesBadParameters) {
  BuildOptions options = HandWorkedOptions();
  options.averaging = Averaging::IdealGas;
  options.pseudocount = 0;
  EXPECT_NE(options.Problem().find("pseudocount"), std::string::npos);
  options.pseudocount = 5;
  options.alpha = -1;
  EXPECT_NE(options.Problem().find("exponent"), std::string::npos);
  options.alpha = 1.61;
  EXPECT_EQ(options.Problem(), "");
  EXPECT_STREQ(AveragingName(Averaging::IdealGas), "ideal-gas");
}

TEST(MakePotential, HeaderRecordsOptionsAndTotals) {
  BuildOptions options = HandWorkedOptions();
  options.chainSeparationMax = 40;
  options.chainDependent = 2;
  options.minDistance = -1;
  options.maxApplicabilityDistance = 4.5;
  options.averaging = Averaging::Pseudocount;
  options.name = "hand-worked";
  const auto e = pairpot::MakePotential(HandWorkedCounts(options));
  EXPECT_STREQ(e->Name, "hand-worked");
  EXPECT_EQ(e->NProteins, 2);
  EXPECT_EQ(e->AtomType, 0);
  EXPECT_FALSE(e->Directed);
  EXPECT_EQ(e->NTypes, 20);
  EXPECT_EQ(e->ChainSeparationMin, 1);
  EXPECT_EQ(e->ChainSeparationMax, 40);
  EXPECT_EQ(e->ChainDependent, 2);
  EXPECT_EQ(e->MinDistance, -1);
  EXPECT_EQ(e->MaxDistance, 6);
  EXPECT_EQ(e->NBins, 3);
  EXPECT_EQ(e->MaxApplicabilityDistance, 4.5);
  EXPECT_EQ(e->AveragingType, 0);
  EXPECT_EQ(e->TotalAtoms, 6);
  EXPECT_EQ(e->TotalAtomPairs, 8);

  options.name.clear();
  options.averaging = Averaging::Sippl;
  const auto unnamed = pairpot::MakePotential(HandWorkedCounts(options));
  EXPECT_STREQ(unnamed->Name, "ca potential from 2 structures");
  EXPECT_EQ(unnamed->AveragingType, 1);
}

TEST(MakePotential, WrittenFileLoadsVerifiesAndScoresTheTrainingStructure) {
  TempDir dir;
  const std::string path = dir.File("hand.pot");
  const auto built = pairpot::MakePotential(HandWorkedCounts(HandWorkedOptions()));
  ASSERT_EQ(built->WritePotential(path.c_str()), 1);
  Energy loaded(path.c_str());  // ends the test binary if the signature does not verify
  ExpectSamePotential(*built, loaded);

  // ALA1-GLY2 at 3.0 A, each side credited: twice the AG energy of bin 1 (s = 1/50).
  ResidueArray residues(ReadChain(Fixture("builder_ala_gly_ala.pdb")));
  const double s = 1.0 / 50;
  EXPECT_NEAR(loaded.Execute(residues.get()), 2 * (std::log(1 + s) - std::log(1 + s / 0.75)),
              1e-12);
}

// Whatever table a potential holds, scoring a structure adds N_ab(r) * E_ab(r) over the pairs
// counted in that structure, if counting and scoring cover the same pairs. Any table works; the
// built one is finite wherever a count is.
struct KindCase {
  const char* name;
  PotentialKind kind;
  bool directed;
  int chainDependent;
};
void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name;
}

class CountsMatchScoring : public ::testing::TestWithParam<KindCase> {};

TEST_P(CountsMatchScoring, OnARealStructure) {
  BuildOptions options = BuildOptions::ForKind(GetParam().kind, GetParam().directed);
  options.chainDependent = GetParam().chainDependent;
  const std::string path = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  PairCounts counts(options);
  AddStructureFile(counts, path);
  ASSERT_GT(counts.pairs, 0);
  const auto potential = pairpot::MakePotential(counts);

  double expected = 0;
  const int p = counts.BlockSize();
  for (int c = 0; c < counts.Classes(); ++c)
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b)
        for (int bin = 0; bin < options.nBins; ++bin)
          if (const int64_t n = counts.Count(c, a, b, bin))
            expected += n * potential->poten[a + c * p][b + c * p][bin];

  ResidueArray residues(ReadChain(path));
  const double scored = potential->Execute(residues.get());
  EXPECT_NEAR(scored, expected, 1e-9 * std::abs(expected));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CountsMatchScoring,
                         ::testing::Values(KindCase{"ca", PotentialKind::CA, false, 0},
                                           KindCase{"cb", PotentialKind::CB, false, 0},
                                           KindCase{"all", PotentialKind::AllAtoms, false, 0},
                                           KindCase{"cb_directed", PotentialKind::CB, true, 0},
                                           KindCase{"all_directed", PotentialKind::AllAtoms, true,
                                                    0},
                                           KindCase{"cb_one_sided", PotentialKind::CB, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three alanines with their CA -> CB directions along x (the orientation examples of scoring):
// r0 CA (0,0,0) CB (1,0,0) and r1 CA (5,0,0) CB (4,0,0) face each other (class 1, CB-CB 3 A);
// r1 and r2 CA (10,0,0) CB (11,0,0) look away from each other (class 2, 7 A); r0 and r2 point
// the same way (class 0, 10 A).
std::unique_ptr<Chain> ThreeOrientedAlanines() {
  ChainBuilder b;
  b.Add(ala, 'A', {{0, -1, 1, 0}, {1, 0, 0, 0}, {2, 0, 1.5, 0}, {4, 1, 0, 0}})
      .Add(ala, 'A', {{0, 6, 1, 0}, {1, 5, 0, 0}, {2, 5, 1.5, 0}, {4, 4, 0, 0}})
      .Add(ala, 'A', {{0, 9, 1, 0}, {1, 10, 0, 0}, {2, 10, 1.5, 0}, {4, 11, 0, 0}});
  return b.Build();
}

TEST(PairCounts, DirectedCountsAndNormalisesEachOrientationClassApart) {
  BuildOptions options = BuildOptions::ForKind(PotentialKind::CB, true);
  options.chainSeparationMin = 1;
  options.maxDistance = 12;
  options.nBins = 6;  // 2 A bins: 3 A in bin 1, 7 A in bin 3, 10 A in bin 5
  options.maxApplicabilityDistance = 12;
  PairCounts counts(options);
  ResidueArray residues(ThreeOrientedAlanines());
  counts.Add(residues.get(), residues.size());

  const int expectedBin[3] = {5, 1, 3};
  for (int c = 0; c < 3; ++c)
    for (int bin = 0; bin < 6; ++bin) {
      SCOPED_TRACE(::testing::Message() << "class " << c << " bin " << bin);
      EXPECT_EQ(counts.Count(c, ala, ala, bin), bin == expectedBin[c] ? 2 : 0);
    }

  const auto e = pairpot::MakePotential(counts);
  ASSERT_EQ(e->NTypes, 60);
  for (int c = 0; c < 3; ++c) {
    const int i = ala + 20 * c;
    for (int bin = 0; bin < 6; ++bin) {
      SCOPED_TRACE(::testing::Message() << "class " << c << " bin " << bin);
      // Within its own class the one observed bin is exactly the reference: energy 0. Pooled over
      // the classes it would not be.
      EXPECT_EQ(e->poten[i][i][bin], bin == expectedBin[c] ? 0.0 : infinity);
      for (int other = 0; other < 3; ++other) {
        if (other == c) continue;
        EXPECT_EQ(e->poten[i][ala + 20 * other][bin], 0.0) << "off-diagonal block";
      }
    }
  }
}

TEST(PairCounts, CountsTheFirstModelOnlyUnlessAskedForAll) {
  // Two models of one CA pair: 3 A apart in model 0, 5 A apart in model 1, which lies far away
  // so that no pair crosses the models.
  ChainBuilder b;
  b.Add(ala, 'A', {{0, -1, 1, 0}, {1, 0, 0, 0}}, 0)
      .Add(gly, 'A', {{0, 4, 1, 0}, {1, 3, 0, 0}}, 0)
      .Add(ala, 'A', {{0, 99, 1, 0}, {1, 100, 0, 0}}, 1)
      .Add(gly, 'A', {{0, 106, 1, 0}, {1, 105, 0, 0}}, 1);
  ResidueArray residues(b.Build());
  BuildOptions options = HandWorkedOptions();
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all models" : "first model");
    options.allModels = all;
    PairCounts counts(options);
    counts.Add(residues.get(), residues.size());
    EXPECT_EQ(counts.Count(0, ala, gly, 1), 1);
    EXPECT_EQ(counts.Count(0, ala, gly, 2), all ? 1 : 0);
    EXPECT_EQ(counts.atoms, all ? 4 : 2);
  }
}

TEST(MakePotential, SameStructuresGiveTheSameBytesInAnyOrderOrGrouping) {
  TempDir dir;
  const BuildOptions options = BuildOptions::ForKind(PotentialKind::CB, true);
  const std::string first = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  const std::string second = Fixture("builder_ala_gly_ala.pdb");

  PairCounts forward(options);
  AddStructureFile(forward, first);
  AddStructureFile(forward, second);
  PairCounts backward(options);
  AddStructureFile(backward, second);
  AddStructureFile(backward, first);
  PairCounts merged(options), part(options);
  AddStructureFile(merged, second);
  AddStructureFile(part, first);
  merged.Merge(part);

  std::vector<std::string> bytes;
  for (const PairCounts* counts : {&forward, &backward, &merged}) {
    const std::string path = dir.File("p" + std::to_string(bytes.size()) + ".pot");
    ASSERT_EQ(pairpot::MakePotential(*counts)->WritePotential(path.c_str()), 1);
    bytes.push_back(ReadFileBytes(path));
  }
  EXPECT_EQ(bytes[0], bytes[1]) << "structure order changed the file";
  EXPECT_EQ(bytes[0], bytes[2]) << "merged counts differ from counting together";
}

TEST(AddStructureFile, RefusesWhatItCannotReadNamingTheFile) {
  TempDir dir;
  const std::string noResidues = dir.File("water.pdb");
  WriteFileBytes(noResidues, "HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00  0.00\n");
  const std::string noAtoms = dir.File("remarks_only.pdb");
  WriteFileBytes(noAtoms, "REMARK   1 nothing here\nEND\n");
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing", dir.File("absent.pdb"), "No such file or directory"},
      {"directory", dir.Path(), "is a directory"},
      {"cut gzip", Fixture("truncated_1ubq.pdb.gz"), "gzip stream is corrupt or cut short"},
      {"no residue", noResidues, "no amino-acid residue with a CA atom (no-residues)"},
      {"no atom", noAtoms, "no ATOM or HETATM records"},
  };
  PairCounts counts(HandWorkedOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      AddStructureFile(counts, c.path);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.path), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
  EXPECT_EQ(counts.proteins, 0);
  EXPECT_EQ(counts.pairs, 0);
}

TEST(BuildOptions, RefusesWhatCannotBeBuiltOrStored) {
  struct Case {
    const char* what;
    void (*change)(BuildOptions&);
    const char* phrase;
  };
  const Case cases[] = {
      {"kind without atoms", [](BuildOptions& o) { o.atomType = 2; }, "kind 2"},
      {"directed CA", [](BuildOptions& o) { o.atomType = 0, o.directed = true; }, "directed CA"},
      {"no bins", [](BuildOptions& o) { o.nBins = 0; }, "bins"},
      {"empty range", [](BuildOptions& o) { o.maxDistance = o.minDistance; }, "distance range"},
      {"window shut", [](BuildOptions& o) { o.chainSeparationMax = 2; }, "below the minimum"},
      {"negative separation", [](BuildOptions& o) { o.chainSeparationMin = -1; }, "negative"},
      {"sigma 0", [](BuildOptions& o) { o.sigma = 0; }, "sigma"},
      {"pseudocount 0",
       [](BuildOptions& o) { o.averaging = Averaging::Pseudocount, o.pseudocount = 0; },
       "pseudocount"},
      {"name too long", [](BuildOptions& o) { o.name.assign(128, 'x'); }, "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuildOptions options = BuildOptions::ForKind(PotentialKind::CB);
    c.change(options);
    EXPECT_NE(options.Problem().find(c.phrase), std::string::npos) << options.Problem();
    EXPECT_THROW(PairCounts{options}, std::invalid_argument);
  }
}

// The defaults script passes every range flag itself, so only this shows that a plain
// `pairpot build --kind K` gives the ranges the shipped potentials were built with.
TEST(BuildOptions, EachKindsDefaultsAreThoseOfItsShippedPotential) {
  const std::string shipped = std::string(PAIRPOT_SOURCE_DIR) + "/potentials/";
  for (const auto& [file, kind, directed] :
       {std::tuple{"ca.pot", PotentialKind::CA, false}, {"cb.pot", PotentialKind::CB, false},
        {"all.pot", PotentialKind::AllAtoms, false}, {"cb-directed.pot", PotentialKind::CB, true}}) {
    SCOPED_TRACE(file);
    const BuildOptions options = BuildOptions::ForKind(kind, directed);
    const Energy potential((shipped + file).c_str());
    EXPECT_EQ(options.minDistance, potential.MinDistance);
    EXPECT_EQ(options.maxDistance, potential.MaxDistance);
    EXPECT_EQ(options.nBins, potential.NBins);
    EXPECT_EQ(options.maxApplicabilityDistance, potential.MaxApplicabilityDistance);
    EXPECT_EQ(options.chainSeparationMin, potential.ChainSeparationMin);
    EXPECT_EQ(options.chainSeparationMax, potential.ChainSeparationMax);
  }
}

}  // namespace
}  // namespace pairpot::testing
