// Results that cannot be written are a failure: every executable that prints them says so and
// ends with status 1 instead of 0 (standard output on a full device).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "structure/output_file.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;

TEST(LostOutput, FullStandardOutputEndsWithStatusOne) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  struct OutputCase {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string cb = source + "/potentials/cb.pot";
  const OutputCase cases[] = {
      {"scorer",
       PAIRPOT_MAIN_SIMPLE_ENERGY,
       {source + "/data/corpus/1ubq.pdb.gz", cb},
       "error: cannot write to standard output: No space left on device"},
      {"info", PAIRPOT_CLI, {"info", cb}, "pairpot: error: cannot write to standard output"},
      {"help", PAIRPOT_CLI, {"build", "--help"}, "pairpot: error: cannot write to standard output"},
      {"validate",
       PAIRPOT_CLI,
       {"validate", "--part", "corpus", "--kinds", "cb", "--shuffles", "2", "--noise-copies", "1",
        "-q", "--corpus", source + "/data/corpus", "--potentials", source + "/potentials"},
       "cannot write the table"},
      // The potential itself: a device is written in place, and its failure is reported.
      {"build -o",
       PAIRPOT_CLI,
       {"build", "-q", "-o", "/dev/full", source + "/tests/data/builder_three_gly.pdb"},
       "cannot write /dev/full"},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = SpawnRedirected(dir, c.program, c.args, "", "/dev/full");
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
  }
}

std::vector<std::string> commitSteps;

// A file renamed into place before its bytes reach the disk can be empty or partial after a
// crash, under the target's name: the data must be synced first.
TEST(LostOutput, OutputFileIsSyncedBeforeItIsRenamedIntoPlace) {
  TempDir dir;
  commitSteps.clear();
  ObserveCommitSteps([](const char* step, const std::string&) { commitSteps.emplace_back(step); });
  {
    OutputFile output(dir.File("rows.tsv"));
    std::fputs("row\n", output.stream());
    output.Commit();
  }
  ObserveCommitSteps(nullptr);
  EXPECT_EQ(commitSteps, (std::vector<std::string>{"fsync", "rename"}));
  EXPECT_TRUE(std::filesystem::exists(dir.File("rows.tsv")));
}

// The same seen from outside: the system calls `pairpot score -o` makes, as strace lists them.
TEST(LostOutput, ScoreOutputReachesTheDiskBeforeItsRename) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace here";
  TempDir dir;
  const ProcessRun run =
      Spawn(dir, "/usr/bin/strace",
            // LeakSanitizer refuses to run under ptrace: a sanitizer build checks leaks elsewhere.
            {"-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
             "trace=fsync,fdatasync,rename,renameat,renameat2", "-o", dir.File("calls"),
             PAIRPOT_CLI, "score", "-q", "-p", source + "/potentials/ca.pot", "-o",
             dir.File("rows.tsv"), source + "/tests/data/input/ca_trace.pdb"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream in(dir.File("calls"));
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) {
    for (const char* name : {"fsync(", "fdatasync(", "rename"}) {
      if (line.find(name) != std::string::npos) calls.push_back(name);
    }
  }
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "rename");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_NE(calls[calls.size() - 2], "rename") << "renamed without a sync before";
}

}  // namespace
}  // namespace pairpot::testing
