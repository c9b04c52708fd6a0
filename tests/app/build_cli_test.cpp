// pairpot build as a black box: exit statuses, messages on stderr, and a file the scorer accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

// Puts the subcommand in front, so a test passes only what follows "build". The arguments are
// taken by value because the insertion changes them.
ProcessRun Build(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "build");
  return Spawn(dir, PAIRPOT_CLI, args);
}

std::string Fixture(const std::string& name) {
  return std::string(PAIRPOT_TEST_DATA) + "/" + name;
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// The hand-worked CA set of builder_test.cpp: two tiny structures, three 2 A bins.
const std::vector<std::string> handWorked = {"--kind",         "ca", "--separation-min", "1",
                                             "--max-distance", "6",  "--bins",           "3"};

// Works on a copy, so the shared handWorked options stay the same from test to test.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Usage errors share status 2, say something on stderr and leave stdout empty. Apart from the two
// cases about a missing output or structure, each command names a real structure and an output, so
// the option under test is what gets refused.
TEST(BuildCli, BadCommandLineExitsWithStatusTwoAndWritesNothing) {
  TempDir dir;
  const std::string out = dir.File("p.pot");
  const std::string structure = Fixture("builder_three_gly.pdb");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // Several values sit right on an edge. A minimum and maximum of 8 leave a range of zero width,
  // and a separation window from 5 to 4 holds nothing. The range from -1e308 to 1e308 has finite
  // ends, but its width of 2e308 overflows a double. The table limit 4294967297 is 2^32 + 1.
  const Case cases[] = {
      {"unknown option", {"--colour", "red", "-o", out, structure}},
      {"no output", {structure}},
      {"no structure", {"-o", out}},
      {"unknown kind", {"--kind", "cg", "-o", out, structure}},
      {"directed CA", {"--kind", "ca-directed", "-o", out, structure}},
      {"bins not a number", {"--bins", "many", "-o", out, structure}},
      {"no bins", {"--bins", "0", "-o", out, structure}},
      {"empty range", {"--min-distance", "8", "--max-distance", "8", "-o", out, structure}},
      {"window shut", {"--separation-min", "5", "--separation-max", "4", "-o", out, structure}},
      {"chain rule out of range", {"--chain-dependent", "7", "-o", out, structure}},
      {"unknown averaging", {"--averaging", "mean", "-o", out, structure}},
      {"sigma 0", {"--sigma", "0", "-o", out, structure}},
      {"range too wide to bin", {"--min-distance", "-1e308", "--max-distance", "1e308", "-o", out, structure}},
      {"bins beyond the table limit", {"--kind", "all", "--bins", "100000", "-o", out, structure}},
      {"table limit beyond the loader's", {"--max-table-bytes", "4294967297", "-o", out, structure}},
      {"table limit 0", {"--max-table-bytes", "0", "-o", out, structure}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessRun run = Build(dir, c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(run.out.empty()) << run.out;
    // The directory is shared by all cases, so a file left by one would also fail those after it.
    EXPECT_FALSE(Exists(out));
  }
}

// Pins the limit as inclusive: 9599 is refused and 9600 is accepted for the same tables. The size
// follows from 20 x 20 x 3 = 1200 values of 8 bytes each. The refusal has to name both numbers, so
// a user can see what limit would do.
TEST(BuildCli, TablesBeyondTheLimitAreRefusedWithTheirSizeUnlessAllowed) {
  TempDir dir;
  const std::string out = dir.File("p.pot");
  const std::string structure = Fixture("builder_three_gly.pdb");
  // 20 x 20 cells of 3 bins: 9600 bytes of tables.
  ProcessRun run = Build(dir, With(handWorked, {"--max-table-bytes", "9599", "-o", out, structure}));
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.err.find("tables of 9600 bytes, above the limit of 9599"))
      << run.err;
  EXPECT_FALSE(Exists(out));
  run = Build(dir, With(handWorked, {"-q", "--max-table-bytes", "9600", "-o", out, structure}));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(Exists(out));
}

// One input does not exist and the other is a gzip file cut short, so both ways of failing count
// towards the "none of the 2" total. Status 1 sets this apart from the status 2 of a bad command
// line.
TEST(BuildCli, NoReadableStructureExitsWithStatusOneAndWritesNothing) {
  TempDir dir;
  const std::string out = dir.File("p.pot");
  const ProcessRun run =
      Build(dir, {"-o", out, dir.File("absent.pdb"), Fixture("truncated_1ubq.pdb.gz")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("pairpot: warning: skipped " + dir.File("absent.pdb")), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("pairpot: error: none of the 2 structures could be read"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(Exists(out));
  // The temporary name beside the output must not be left behind either.
  EXPECT_FALSE(Exists(out + ".tmp"));
}

// One good structure is enough for status 0, but the skipped path must still be named together
// with the system's reason.
TEST(BuildCli, SkipsAnUnreadableStructureWithAWarning) {
  TempDir dir;
  const std::string out = dir.File("p.pot");
  const ProcessRun run = Build(
      dir, With(handWorked, {"-o", out, dir.File("absent.pdb"), Fixture("builder_three_gly.pdb")}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("pairpot: warning: skipped " + dir.File("absent.pdb") +
                         ": No such file or directory"),
            std::string::npos)
      << run.err;
  Energy loaded(out.c_str());
  // The skipped file is not counted among the proteins the potential was built from.
  EXPECT_EQ(loaded.NProteins, 1);
}

// Paths in a list are relative to the list's directory, wherever the build runs from.
std::string WriteList(const TempDir& dir, const std::vector<std::string>& names) {
  const std::string list = dir.File("training.list");
  // Starts with a comment and an empty line, which the list reader has to pass over: the build
  // test below expects exactly two proteins.
  std::string text = "# hand-worked set\n\n";
  const auto fromList = std::filesystem::path(dir.Path());
  for (const std::string& name : names)
    text += std::filesystem::relative(Fixture(name), fromList).string() + "\n";
  WriteFileBytes(list, text);
  return list;
}

// Builds the same list twice, compares the bytes, then checks the result through the loader and
// the scorer. The two runs differ only in the output name and in spelling the option -o or
// --output, so neither may leave a trace in the file.
TEST(BuildCli, WritesAPotentialTheScorerLoadsAndVerifiesTheSameEveryTime) {
  TempDir dir;
  const std::string list = WriteList(dir, {"builder_ala_gly_ala.pdb", "builder_three_gly.pdb"});
  const auto args = With(
      handWorked, {"--name", "hand-worked", "--max-applicability", "5", "--quiet", "@" + list});
  const ProcessRun first = Build(dir, With(args, {"-o", dir.File("first.pot")}));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "") << "--quiet leaves stderr to real problems";
  const ProcessRun second = Build(dir, With(args, {"--output", dir.File("second.pot")}));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(ReadFileBytes(dir.File("first.pot")), ReadFileBytes(dir.File("second.pot")));

  // Loading the file back shows that the options survived the round trip. The applicability limit
  // of 5 differs from the maximum distance of 6, so swapping the two would be noticed. The upper
  // separation of -1, the chain rule of 0 and averaging type 1 were not asked for on the command
  // line and are the defaults.
  Energy loaded(dir.File("first.pot").c_str());
  EXPECT_STREQ(loaded.Name, "hand-worked");
  EXPECT_EQ(loaded.NProteins, 2);
  EXPECT_EQ(loaded.AtomType, 0);
  EXPECT_EQ(loaded.ChainSeparationMin, 1);
  EXPECT_EQ(loaded.ChainSeparationMax, -1);
  EXPECT_EQ(loaded.ChainDependent, 0);
  EXPECT_EQ(loaded.MaxDistance, 6);
  EXPECT_EQ(loaded.NBins, 3);
  EXPECT_EQ(loaded.MaxApplicabilityDistance, 5);
  EXPECT_EQ(loaded.AveragingType, 1);

  // ALA1-GLY2 at 3.0 A, credited on each side, under the default sigma of 1/50.
  const double s = 1.0 / 50;
  // With s = 0.02 this is 2 x (ln 1.02 - ln 1.026667), about 2 x (0.0198026 - 0.0263173) =
  // -0.0130294. The comparison is on text, so the scorer must also print with %g and end the line.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%g\n", 2 * (std::log(1 + s) - std::log(1 + s / 0.75)));
  const ProcessRun scored = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY,
                                  {Fixture("builder_ala_gly_ala.pdb"), dir.File("first.pot")});
  EXPECT_EQ(scored.status, 0) << scored.out;
  EXPECT_EQ(scored.out, expected);
}

// The same kind of run without --quiet must say on stderr what it wrote and from how many
// structures, with the singular "structure" for one.
TEST(BuildCli, ReportsProgressAndASummaryUnlessQuiet) {
  TempDir dir;
  const ProcessRun run =
      Build(dir, With(handWorked, {"-o", dir.File("p.pot"), Fixture("builder_ala_gly_ala.pdb")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("pairpot: wrote " + dir.File("p.pot") + " from 1 structure ("),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.out.empty()) << "stdout carries results only";
}

}  // namespace
}  // namespace pairpot::testing

namespace pairpot::testing {
namespace {

// Terms beyond pairs: --kind torsion and burial write a term file that info verifies, the
// same structures give the same bytes, and ideal-gas options reach the potential file.
TEST(BuildCli, TermKindsAndIdealGasOptions) {
  const TempDir dir;
  const std::string ubiquitin = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  // Each kind is built twice from one structure. The assertions on the exit status come first, so
  // the byte comparison is reached only after two successful builds.
  for (const char* kind : {"torsion", "burial"}) {
    SCOPED_TRACE(kind);
    const std::string first = dir.File(std::string(kind) + "1.term");
    const std::string second = dir.File(std::string(kind) + "2.term");
    ASSERT_EQ(Build(dir, {"--kind", kind, "-q", "-o", first, ubiquitin}).status, 0);
    ASSERT_EQ(Build(dir, {"--kind", kind, "-q", "-o", second, ubiquitin}).status, 0);
    std::ifstream a(first), b(second);
    std::stringstream textA, textB;
    textA << a.rdbuf();
    textB << b.rdbuf();
    EXPECT_EQ(textA.str(), textB.str());
    const ProcessRun info = Spawn(dir, PAIRPOT_CLI, {"info", first});
    EXPECT_EQ(info.status, 0) << info.err;
    // The kind is read back from what info prints, which shows that the file records it.
    EXPECT_NE(info.out.find(std::string("# Kind =\t ") + kind), std::string::npos) << info.out;
  }
  // 360 / 7 is not a whole number of degrees, so the bin count is a usage error and no term file
  // may appear.
  EXPECT_EQ(Build(dir, {"--kind", "torsion", "--term-bins", "7", "-o", dir.File("x.term"),
                        ubiquitin})
                .status,
            2)
      << "7 bins do not divide 360 degrees";
  EXPECT_FALSE(Exists(dir.File("x.term")));

  // A cap is given along with the averaging, and info must then name the ideal-gas scheme as the
  // one stored in the potential.
  ASSERT_EQ(Build(dir, {"--kind", "cb", "--averaging", "ideal-gas", "--cap", "1", "-q", "-o",
                        dir.File("ig.pot"), ubiquitin})
                .status,
            0);
  const ProcessRun info = Spawn(dir, PAIRPOT_CLI, {"info", dir.File("ig.pot")});
  EXPECT_NE(info.out.find("AVER_IDEALGAS"), std::string::npos) << info.out;
  // A negative alpha is refused as a usage error, even though the averaging it belongs to is
  // valid.
  EXPECT_EQ(Build(dir, {"--kind", "cb", "--averaging", "ideal-gas", "--alpha", "-1", "-o",
                        dir.File("bad.pot"), ubiquitin})
                .status,
            2);
}

}  // namespace
}  // namespace pairpot::testing
