// The two-argument scorer as a black box: exact standard output and exit status of each run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/potential_fixture.h"

extern char** environ;

namespace pairpot::testing {
namespace {

const std::string scorer = PAIRPOT_MAIN_SIMPLE_ENERGY;

struct ScorerRun {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs the scorer with exactly these arguments (no shell), its streams going to files in dir.
ScorerRun RunScorer(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string outPath = dir.File("scorer.out"), errPath = dir.File("scorer.err");
  std::vector<char*> argv = {const_cast<char*>(scorer.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, scorer.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << scorer << ": " << strerror(spawned);
    return {-1, "", ""};
  }
  int wait = 0;
  waitpid(pid, &wait, 0);
  const int status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  return {status, ReadFileBytes(outPath), ReadFileBytes(errPath)};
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
