// The shared batch input and output layer: models and chains of an input, and the safe writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "batch/structure_input.h"
#include "batch/structure_score.h"
#include "potential/energy.h"
#include "structure/output_file.h"

namespace {

namespace fs = std::filesystem;
using pairpot::InputOptions;
using pairpot::LoadStructure;
using pairpot::ModelChoice;
using pairpot::OutputFile;

std::string Data(const std::string& name) { return std::string(PAIRPOT_TEST_DATA) + "/" + name; }

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// shows that the file exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// gtest builds a new fixture object for each test, so each one starts in an empty directory of its
// own. The tests that count directory entries depend on that.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pairpot-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;

  // Commit is what makes the text appear under the name; an OutputFile destroyed before it leaves
  // the target as it was.
  static void Write(const fs::path& path, const std::string& text) {
    OutputFile out(path.string());
    std::fputs(text.c_str(), out.stream());
    out.Commit();
  }
};

// The two models stay separate entries under All, First gives a single entry, and Merged puts the
// residues of both into one chain, so its count is the sum of the two.
TEST(StructureInput, ModelsAreScoredApartUnlessMerged) {
  const std::string path = Data("two_models.pdb");
  InputOptions options;
  options.models = ModelChoice::All;
  const auto all = LoadStructure(path, options);
  ASSERT_TRUE(all.ok()) << all.message;
  ASSERT_EQ(all.models.size(), 2u);
  options.models = ModelChoice::First;
  const auto first = LoadStructure(path, options);
  ASSERT_EQ(first.models.size(), 1u);
  EXPECT_EQ(first.models[0].chain->residueCount, all.models[0].chain->residueCount);
  options.models = ModelChoice::Merged;
  const auto merged = LoadStructure(path, options);
  ASSERT_EQ(merged.models.size(), 1u);
  EXPECT_EQ(merged.models[0].chain->residueCount,
            all.models[0].chain->residueCount + all.models[1].chain->residueCount);
}

TEST(StructureInput, StatusWords) {
  const InputOptions options;
  EXPECT_EQ(LoadStructure(Data("no-such-file.pdb"), options).status, "missing");
  // The path ends in a slash and names the data directory, so it is found but cannot be read as a
  // structure: a different word from the one for an absent file.
  EXPECT_EQ(LoadStructure(Data(""), options).status, "unreadable");
  InputOptions chainZ;
  chainZ.chains = "Z";
  EXPECT_EQ(LoadStructure(Data("two_models.pdb"), chainZ).status, "no-such-chain");
}

TEST(StructureScore, SharesAddUpToTheTotalOfTheScorer) {
  Energy potential((std::string(PAIRPOT_SOURCE_DIR) + "/potentials/cb.pot").c_str());
  const auto loaded = LoadStructure(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz", {});
  ASSERT_TRUE(loaded.ok());
  const auto score = pairpot::ScoreChain(*loaded.models[0].chain, potential, true);
  double sum = 0;
  for (double share : score.residueEnergies) sum += share;
  EXPECT_NEAR(sum, score.energy, 1e-9);
  EXPECT_EQ(score.residues, 76);
}

TEST_F(ScratchDirectory, RegularFileIsReplacedWhole) {
  const fs::path target = dir / "out.tsv";
  Write(target, "old\n");
  {
    // The inner scope ends this writer before the checks, so they see what its destructor leaves.
    OutputFile out(target.string());
    std::fputs("half", out.stream());
    // no Commit: the old file stays, and no temporary file is left behind
  }
  EXPECT_EQ(ReadAll(target), "old\n");
  Write(target, "new\n");
  EXPECT_EQ(ReadAll(target), "new\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ScratchDirectory, SymbolicLinksSurviveAndAreWrittenThrough) {
  const fs::path real = dir / "real.tsv";
  const fs::path link = dir / "link.tsv";
  Write(real, "old\n");
  // The target is relative, so it has to be resolved from the link's directory and not from the
  // working directory of the test.
  fs::create_symlink("real.tsv", link);
  Write(link, "through\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(real), "through\n");
  // A dangling link names the file to create.
  const fs::path dangling = dir / "dangling";
  fs::create_symlink("created.tsv", dangling);
  Write(dangling, "made\n");
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ReadAll(dir / "created.tsv"), "made\n");
  // A loop is an error, not a hang.
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  EXPECT_THROW(OutputFile((dir / "loop-a").string()), std::runtime_error);
}

TEST_F(ScratchDirectory, DirectoriesAndDevicesAreNeverReplaced) {
  EXPECT_THROW(OutputFile(dir.string()), std::runtime_error);
  EXPECT_THROW(OutputFile((dir / "missing" / "out").string()), std::runtime_error);
  Write("/dev/null", "discarded\n");
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  // Renaming a temporary file over the device would leave a regular file here, which this check
  // would show.
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A writer killed before its rename leaves its temporary file; the next write to the same name
// removes it, but never one a live writer still holds, nor a file of another name.
TEST_F(ScratchDirectory, StaleTemporaryFilesAreRemovedByTheNextWrite) {
  const fs::path target = dir / "page.html";
  const fs::path stale = dir / ".page.html.pairpot-a1B2c3";
  const fs::path live = dir / ".page.html.pairpot-x9Y8z7";
  // This name lacks the .pairpot- part, and the next one has it but belongs to other.html; neither
  // may count as a leftover of page.html.
  const fs::path other = dir / ".page.html.backup";
  const fs::path otherTarget = dir / ".other.html.pairpot-a1B2c3";
  for (const fs::path& path : {stale, live, other, otherTarget}) {
    std::ofstream(path) << "half a page";
    // Written an hour ago, as by a run killed then.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  }
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock belongs to the open file description, so a lock taken here also conflicts with a second
  // open of the file in this same process. The descriptor must stay open until Write returns, as
  // closing it drops the lock.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Write(target, "page\n");
  close(held);
  EXPECT_EQ(ReadAll(target), "page\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live)) << "a live writer's file was removed";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(otherTarget));
}

// A command checks its output before a long run; the check creates nothing.
TEST_F(ScratchDirectory, CreatableOutputsAreToldApartWithoutCreatingAnything) {
  EXPECT_NO_THROW(pairpot::CheckOutputCreatable((dir / "new.tsv").string()));
  EXPECT_NO_THROW(pairpot::CheckOutputCreatable("-"));
  EXPECT_NO_THROW(pairpot::CheckOutputCreatable("/dev/null"));
  EXPECT_THROW(pairpot::CheckOutputCreatable((dir / "missing" / "out").string()),
               pairpot::OutputCreationError);
  EXPECT_THROW(pairpot::CheckOutputCreatable(dir.string()), pairpot::OutputCreationError);
  EXPECT_THROW(OutputFile((dir / "missing" / "out").string()), pairpot::OutputCreationError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);
}

TEST(OutputFileErrors, FullDeviceFailsTheCommit) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is absent on this machine";
  OutputFile out("/dev/full");
  // Five bytes fit in the stream's buffer, so fputs can succeed; the device reports no space when
  // the buffer is flushed, and Commit has to pass that on.
  std::fputs("lost\n", out.stream());
  EXPECT_THROW(out.Commit(), std::runtime_error);
}

}  // namespace
