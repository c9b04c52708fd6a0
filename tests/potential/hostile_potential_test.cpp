// Potential files made to hurt: sizes beyond the memory limit, distance ranges that bin nothing,
// pipes and directories, and the loader used on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/reference_energy.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

const std::string scorer = PAIRPOT_MAIN_SIMPLE_ENERGY;
const std::string ubiquitin = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
constexpr size_t nBinsOffset = 176;

std::string WithBins(std::string bytes, int32_t nBins) {
  memcpy(&bytes[nBinsOffset], &nBins, sizeof nBins);
  return bytes;
}

std::string Limit() {
  return std::to_string(Energy::defaultMemoryLimitBytes);
}

TEST(HostilePotential, SizesBeyondTheMemoryLimitAreRefusedBeforeAllocating) {
  TempDir dir;
  // Kinds 2 and 3 have no atom types: the file holds no table bytes whatever NBins says, and
  // still verifies. Only the per-residue results (residues x NBins) would be large.
  PotentialParams empty;
  empty.atomType = 2;
  empty.nBins = 1;
  const std::string emptyFile = ReadFileBytes(WritePotentialFile(dir, "empty.pot", empty));
  empty.atomType = 3;
  const std::string emptyFile3 = ReadFileBytes(WritePotentialFile(dir, "empty3.pot", empty));
  PotentialParams directed;
  directed.directed = true;
  const std::string directedFile = ReadFileBytes(WritePotentialFile(dir, "cbd.pot", directed));

  struct SizeCase {
    const char* name;
    std::string bytes;
    std::string printedStart;  // up to the residue count the structure decides
  };
  const std::string quoted = "\"" + dir.File("hostile.pot") + "\"";
  const SizeCase cases[] = {
      // 238 bytes that used to end in std::bad_alloc (17 GB for one residue's results).
      {"kind 2, 2^31-1 bins", WithBins(emptyFile, INT32_MAX),
       "Potential file " + quoted + ": NBins 2147483647 needs 17179869176 bytes for one " +
           "residue's results, above the limit of " + Limit() + "!\n"},
      // Used to take 6 GB and half a minute to print 0.
      {"kind 3, 10^7 bins", WithBins(emptyFile3, 10000000),
       "Potential file " + quoted + ": NBins 10000000 needs 6080000000 bytes for the results " +
           "of 76 residues, above the limit of " + Limit() + "!\n"},
      // 60 x 60 cells of 200,000 bins: 5.8 GB of tables, refused before the file size is judged.
      {"directed CB, 200000 bins", WithBins(directedFile, 200000),
       "Potential file " + quoted + ": NBins 200000 needs 5760000000 bytes for its tables, " +
           "above the limit of " + Limit() + "!\n"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File("hostile.pot"), c.bytes);
    const ProcessRun run = Spawn(dir, scorer, {ubiquitin, dir.File("hostile.pot")});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(c.printedStart, run.out);
  }
}

TEST(HostilePotential, ExecuteThrowsInsteadOfAllocatingBeyondTheLimit) {
  TempDir dir;
  const std::string path = WritePotentialFile(dir, "small.pot", PotentialParams{});
  ResidueArray residues(ReadChain(ubiquitin));
  Energy potential(path.c_str());
  const double total = potential.Execute(residues.get());
  const uint64_t saved = Energy::memoryLimitBytes;
  // 76 residues x 3 bins x 8 bytes = 1824 bytes of results.
  Energy::memoryLimitBytes = 1823;
  EXPECT_THROW(potential.Execute(residues.get()), std::length_error);
  Energy::memoryLimitBytes = 1824;
  EXPECT_EQ(total, potential.Execute(residues.get()));
  Energy::memoryLimitBytes = saved;
}

// A range that is not a number bins no distance: the engine must not walk every pair to find
// that out (on 20,000 residues that tripled the time of a sound potential). A reversed range
// keeps its arithmetic: distances above MinDistance fall below bin 0, which means bin 0.
TEST(HostilePotential, RangesThatBinNothingVisitNoPair) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct RangeCase {
    const char* name;
    double minDistance, maxDistance;
    PairEngine::Walk walk;
  };
  const RangeCase cases[] = {
      {"sound", 0.0, 15.0, PairEngine::Walk::Cells},
      {"NaN minimum", nan, 15.0, PairEngine::Walk::None},
      {"NaN maximum", 0.0, nan, PairEngine::Walk::None},
      {"minimum at -infinity", -inf, 15.0, PairEngine::Walk::None},
      {"empty range at 0", 0.0, 0.0, PairEngine::Walk::None},
      // Only distances below 5 A count, all in bin 0: a walk that still finds pairs.
      {"empty range at 5 A", 5.0, 5.0, PairEngine::Walk::EveryPair},
      {"reversed", 15.0, 0.0, PairEngine::Walk::EveryPair},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PotentialParams params;
    params.minDistance = c.minDistance;
    params.maxDistance = c.maxDistance;
    params.maxApplicabilityDistance = 15.0;
    const auto potential = MakePotential(params);
    ResidueArray residues(ReadChain(ubiquitin));
    PairEngine engine(PairRules::Of(*potential), residues.get(), residues.size());
    EXPECT_EQ(c.walk, engine.WalkOf());
    long long visits = 0;
    engine.ForEachPair([&](const CreditedPair&) { ++visits; });
    const auto reference = ReferenceResidueBinEnergy(*potential, residues.get(), residues.size());
    potential->Execute(residues.get());
    long long referenceFilled = 0;
    for (int r = 0; r < residues.size(); ++r)
      for (int b = 0; b < potential->NBins; ++b) {
        EXPECT_EQ(reference[r][b], potential->ResidueBinEnergy[r][b]);
        referenceFilled += reference[r][b] != 0.0;
      }
    if (c.walk == PairEngine::Walk::None) {
      EXPECT_EQ(0, visits);
    } else {
      EXPECT_GT(referenceFilled, 0);
    }
  }
}

TEST(HostilePotential, ReadPotentialAloneLeavesAUsablePotential) {
  TempDir dir;
  const std::string path = WritePotentialFile(dir, "alone.pot", PotentialParams{});
  Energy loaded(path.c_str());
  Energy alone;
  ASSERT_TRUE(alone.ReadPotential(path.c_str()));
  EXPECT_EQ(5.0, alone.BinWidth);
  ResidueArray first(ReadChain(ubiquitin)), second(ReadChain(ubiquitin));
  const double total = loaded.Execute(first.get());
  EXPECT_NE(0.0, total);
  EXPECT_EQ(total, alone.Execute(second.get()));
}

// A pipe can be read once only: the loader reads it whole, and a failure is reported once,
// without a retry that would read nothing (or the middle of the stream) and say so.
TEST(HostilePotential, PipesAreReadWholeAndFailOnce) {
  TempDir dir;
  const std::string good = WritePotentialFile(dir, "good.pot", PotentialParams{});
  std::string changed = ReadFileBytes(good);
  changed[198 + 8 * 7] ^= 0x10;
  WriteFileBytes(dir.File("changed.pot"), changed);
  const std::string bash = "/bin/bash";
  if (!std::filesystem::exists(bash)) GTEST_SKIP() << "no bash for a process substitution";

  const ProcessRun fromFile = Spawn(dir, scorer, {ubiquitin, good});
  ASSERT_EQ(0, fromFile.status);
  auto throughPipe = [&](const std::string& path) {
    return Spawn(dir, bash, {"-c", "exec \"$0\" \"$1\" <(cat \"$2\")", scorer, ubiquitin, path});
  };
  const ProcessRun piped = throughPipe(good);
  EXPECT_EQ(0, piped.status);
  EXPECT_EQ(fromFile.out, piped.out);

  const ProcessRun bad = throughPipe(dir.File("changed.pot"));
  EXPECT_EQ(1, bad.status);
  EXPECT_NE(std::string::npos, bad.out.find("SHA1 signatures for the \"poten\" are different"));
  EXPECT_EQ(bad.out.find("SHA1"), bad.out.rfind("SHA1"));  // one attempt, one report
  EXPECT_EQ(std::string::npos, bad.out.find("too short"));
  EXPECT_EQ(std::string::npos, bad.out.find("obsolete"));
  EXPECT_NE(std::string::npos, bad.out.find("can not read \"/dev/fd/"));
}

TEST(HostilePotential, DirectoryIsRefusedAtOnce) {
  TempDir dir;
  const ProcessRun run = Spawn(dir, scorer, {ubiquitin, dir.Path()});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("Potential file \"" + dir.Path() + "\" is a directory!\n", run.out);
}

}  // namespace
}  // namespace pairpot::testing
