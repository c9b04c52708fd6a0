// The two-argument scorer as a black box: exact standard output and exit status of each run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string scorer = PAIRPOT_MAIN_SIMPLE_ENERGY;

using ScorerRun = ProcessRun;

ScorerRun RunScorer(const TempDir& dir, const std::vector<std::string>& args) {
  return Spawn(dir, scorer, args);
}

TEST(Scorer, WrongArgumentCountListsTheArgumentsAndTheUsage) {
  TempDir dir;
  struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    std::string printed;
  };
  const std::string usage = "\nUsage: " + scorer + " <PDB_file> <potential_file>\n";
  const ArgumentCase cases[] = {
      {"none", {}, "2 args expected, 0 found:\n" + usage},
      {"one", {"1ubq.pdb"}, "2 args expected, 1 found:\n\t1\t\"1ubq.pdb\"\n" + usage},
      // Arguments are shown as given, blanks and empty ones included; no file is opened.
      {"three",
       {dir.File("a b.pdb"), "", dir.File("c.pot")},
       "2 args expected, 3 found:\n\t1\t\"" + dir.File("a b.pdb") + "\"\n\t2\t\"\"\n\t3\t\"" +
           dir.File("c.pot") + "\"\n" + usage},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScorerRun run = RunScorer(dir, c.args);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(c.printed, run.out);
    EXPECT_EQ("", run.err);
  }
}

TEST(Scorer, UnreadableInputsEndTheRunWithTheirMessage) {
  TempDir dir;
  const std::string ubiquitin = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  const std::string missingPdb = dir.File("missing.pdb");
  const std::string missingPotential = dir.File("missing.pot");

  // The potential is opened only after the structure is read: its message never shows here.
  ScorerRun run = RunScorer(dir, {missingPdb, missingPotential});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("Can't read PDB file " + missingPdb + "\n", run.out);

  run = RunScorer(dir, {ubiquitin, missingPotential});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("PairPotential \"" + missingPotential + "\" not found!\n", run.out);
}

TEST(Scorer, StructureWithoutUsableAtomsScoresZero) {
  TempDir dir;
  const std::string potential = WritePotentialFile(dir, "cb.pot", PotentialParams{});
  // Water and a DNA nucleotide: records the reader skips, so the file opens but yields no residue.
  const std::string pdb = dir.File("no-protein.pdb");
  WriteFileBytes(pdb,
                 "HETATM    1  O   HOH A 101      10.000  10.000  10.000  1.00  0.00           O\n"
                 "ATOM      2  P    DA B   1      11.000  10.000  10.000  1.00  0.00           P\n"
                 "END\n");
  const ScorerRun run = RunScorer(dir, {pdb, potential});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("0\n", run.out);
}

TEST(Scorer, ScoresAStructureWithAWrittenPotential) {
  TempDir dir;
  const std::string potential = WritePotentialFile(dir, "cb.pot", PotentialParams{});
  const ScorerRun run =
      RunScorer(dir, {std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz", potential});
  EXPECT_EQ(0, run.status) << run.out << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(R"(-?[0-9][0-9.]*(e[-+][0-9]+)?\n)")))
      << run.out;
}

}  // namespace
}  // namespace pairpot::testing
