// The files pairpot build and validate write: never through a fixed temporary name, never over
// a link, a directory or a device, and never losing what standard output already holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

namespace fs = std::filesystem;

const std::string structure = std::string(PAIRPOT_TEST_DATA) + "/builder_three_gly.pdb";

ProcessRun Build(const TempDir& dir, const std::string& output) {
  return Spawn(dir, PAIRPOT_CLI,
               {"build", "-q", "--kind", "ca", "--separation-min", "1", "-o", output, structure});
}

// What a build writes, for comparing.
std::string Built(const TempDir& dir) {
  EXPECT_EQ(0, Build(dir, dir.File("reference.pot")).status);
  return ReadFileBytes(dir.File("reference.pot"));
}

TEST(OutputClobber, BuildNeverWritesThroughAFixedTemporaryName) {
  TempDir dir;
  const std::string potential = Built(dir);
  const std::string out = dir.File("out.pot");

  // A link planted at the old temporary name: its target used to be overwritten and the link
  // renamed over the output.
  WriteFileBytes(dir.File("victim"), "keep me");
  fs::create_symlink(dir.File("victim"), out + ".tmp");
  ProcessRun run = Build(dir, out);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("keep me", ReadFileBytes(dir.File("victim")));
  EXPECT_TRUE(fs::is_symlink(out + ".tmp"));
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(potential, ReadFileBytes(out));
  fs::remove(out + ".tmp");

  // An empty directory there used to make the write fail and then be removed.
  fs::create_directory(out + ".tmp");
  run = Build(dir, out);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(fs::is_directory(out + ".tmp"));
}

TEST(OutputClobber, BuildWritesThroughALinkWhichSurvives) {
  TempDir dir;
  const std::string potential = Built(dir);
  fs::create_directory(dir.File("store"));
  WriteFileBytes(dir.File("store/real.pot"), "old");
  chmod(dir.File("store/real.pot").c_str(), 0640);
  fs::create_symlink("store/real.pot", dir.File("link.pot"));
  const ProcessRun run = Build(dir, dir.File("link.pot"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir.File("link.pot")));
  EXPECT_EQ(potential, ReadFileBytes(dir.File("store/real.pot")));
  EXPECT_EQ(fs::perms(0640),
            fs::status(dir.File("store/real.pot")).permissions() & fs::perms::mask);
  // Nothing left behind beside the target or the link.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.File("store")), fs::directory_iterator()));
}

// The term files (torsion, burial, contact) go through the same writer as the potential: no fixed
// temporary name, links kept, "-" is standard output, devices are written in place and their
// failure reported, and a write that fails leaves the old file.
TEST(OutputClobber, TermBuildsWriteAsEveryOutputDoes) {
  for (const char* kind : {"torsion", "burial", "contact"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    auto build = [&](const std::string& output) {
      return Spawn(dir, PAIRPOT_CLI, {"build", "-q", "--kind", kind, "-o", output, structure});
    };
    ASSERT_EQ(0, build(dir.File("reference.term")).status);
    const std::string term = ReadFileBytes(dir.File("reference.term"));
    const std::string out = dir.File("out.term");

    WriteFileBytes(dir.File("victim"), "keep me");
    fs::create_symlink(dir.File("victim"), out + ".tmp");
    ProcessRun run = build(out);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("keep me", ReadFileBytes(dir.File("victim")));
    EXPECT_EQ(term, ReadFileBytes(out));

    WriteFileBytes(dir.File("real.term"), "old");
    fs::create_symlink("real.term", dir.File("link.term"));
    EXPECT_EQ(0, build(dir.File("link.term")).status);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.term")));
    EXPECT_EQ(term, ReadFileBytes(dir.File("real.term")));

    run = build("-");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(term, run.out);
    EXPECT_FALSE(fs::exists(dir.File("-")));

    if (fs::is_character_file("/dev/full")) {
      run = build("/dev/full");
      EXPECT_EQ(1, run.status);
      EXPECT_NE(std::string::npos, run.err.find("/dev/full")) << run.err;
      EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }

    // A file size limit makes the write fail part way (the signal it would send is ignored).
    WriteFileBytes(out, "old");
    run = Spawn(
        dir, "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" build -q --kind \"$1\" -o \"$2\" \"$3\"",
         PAIRPOT_CLI, kind, out, structure});
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ("old", ReadFileBytes(out));
    fs::remove(out + ".tmp");
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".out.term."), std::string::npos)
          << "left behind: " << entry.path();
  }
}

TEST(OutputClobber, DetailsToStandardOutputKeepTheTableBeforeThem) {
  TempDir dir;
  const std::string source = PAIRPOT_SOURCE_DIR;
  // Standard output is a regular file here (Spawn's capture file): /dev/stdout leads to it.
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"validate", "--part", "corpus", "--kinds", "cb", "--shuffles", "2", "--noise-copies",
             "1", "-q", "--corpus", source + "/data/corpus", "--potentials", source + "/potentials",
             "--details", "/dev/stdout"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(0u, run.out.find("| part | kind |")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\ncorpus\tcb\t")) << run.out;
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

}  // namespace
}  // namespace pairpot::testing
