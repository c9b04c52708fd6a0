// The model-ranking benchmark: figures of one target worked out by hand, the decoy-set reader's
// errors, and `pairpot validate --decoys` on the fixture set (a native and three models of
// ubiquitin with growing coordinate noise, and two published scores: one perfect, one reversed).
#include "benchmark/decoy_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "benchmark/validation_stats.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string fixtureSet = std::string(PAIRPOT_TEST_DATA) + "/decoys/tiny";
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Correlation, PearsonAgainstHandValues) {
  EXPECT_NEAR(Correlation({1, 2, 3}, {2, 4, 6}), 1.0, 1e-12);
  EXPECT_NEAR(Correlation({1, 2, 3}, {3, 1, 2}), -0.5, 1e-12);
  EXPECT_TRUE(std::isnan(Correlation({1, 1, 1}, {1, 2, 3})));
  EXPECT_TRUE(std::isnan(Correlation({1, nan, 3}, {1, 2, 3})));
}

TEST(JudgeTarget, FiguresWorkedOutByHand) {
  DecoySet set;
  set.columns = {{"gdt_ts", true}, {"ca_rmsd", false}};
  set.lossColumn = 0;
  DecoyTarget target;
  target.name = "t";
  target.quality = {{0.9, 1.0}, {0.5, 4.0}, {0.2, 8.0}, {0.7, 2.0}};
  // Scores lower-is-better; model 3 (gdt 0.7) is ranked first, the best model has 0.9.
  const TargetFigures f = JudgeTarget(set, target, -20.0, {-8.0, -3.0, -1.0, -9.0});
  EXPECT_TRUE(f.nativeBest);
  // Models: mean -5.25, sample sd sqrt(((2.75)^2 + 2.25^2 + 4.25^2 + 3.75^2) / 3).
  const double sd = std::sqrt((2.75 * 2.75 + 2.25 * 2.25 + 4.25 * 4.25 + 3.75 * 3.75) / 3);
  EXPECT_NEAR(f.z, (-5.25 + 20.0) / sd, 1e-12);
  EXPECT_NEAR(f.r[0], -Correlation({-8, -3, -1, -9}, {0.9, 0.5, 0.2, 0.7}), 1e-12);
  EXPECT_NEAR(f.r[1], Correlation({-8, -3, -1, -9}, {1, 4, 8, 2}), 1e-12);
  EXPECT_NEAR(f.rho[0], 0.8, 1e-12);  // ranks (2,3,4,1) against (4,2,1,3) reversed
  EXPECT_NEAR(f.top1Loss, 0.2, 1e-12);

  // A native above a model is not best; a model without a score is left out everywhere.
  const TargetFigures g = JudgeTarget(set, target, -8.5, {-8.0, nan, -1.0, -9.0});
  EXPECT_FALSE(g.nativeBest);
  EXPECT_EQ(g.models, 3);
  // Nor is a native that ties its best model.
  EXPECT_FALSE(JudgeTarget(set, target, -9.0, {-8.0, -3.0, -1.0, -9.0}).nativeBest);
  // RMSD only: the loss is in RMSD, chosen minus best.
  DecoySet rmsdOnly;
  rmsdOnly.columns = {{"ca_rmsd", false}};
  DecoyTarget second;
  second.quality = {{1.0}, {4.0}, {2.0}};
  EXPECT_NEAR(JudgeTarget(rmsdOnly, second, nan, {-1, -2, -3}).top1Loss, 1.0, 1e-12);
  EXPECT_FALSE(JudgeTarget(rmsdOnly, second, nan, {-1, -2, -3}).hasNative);
}

TEST(ReadDecoySet, TablesErrorsNameFileAndLine) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("t1"));
  std::ofstream(dir.File("t1/m1.pdb")) << "END\n";
  struct Case {
    const char* quality;
    const char* message;
  } cases[] = {
      {"model\ttarget\tgdt_ts\n", "quality.tsv:1: expected a header"},
      {"target\tmodel\tgdt_ts\nt1\tm1.pdb\n", "quality.tsv:2: 2 fields"},
      {"target\tmodel\tgdt_ts\nt1\tm1.pdb\thigh\n", "quality.tsv:2: \"high\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    std::ofstream(dir.File("quality.tsv")) << c.quality;
    try {
      ReadDecoySet(dir.Path(), nullptr);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A listed model without its file is left out with a warning.
  std::ofstream(dir.File("quality.tsv")) << "target\tmodel\tca_rmsd\nt1\tm1.pdb\t1\nt1\tgone.pdb\t2\n";
  std::ostringstream warnings;
  const DecoySet set = ReadDecoySet(dir.Path(), &warnings);
  ASSERT_EQ(set.targets.size(), 1u);
  EXPECT_EQ(set.targets[0].models, std::vector<std::string>{"m1.pdb"});
  EXPECT_TRUE(set.targets[0].nativePath.empty());
  EXPECT_FALSE(set.columns[0].higherIsBetter) << "an rmsd column is lower-is-better";
  EXPECT_NE(warnings.str().find("gone.pdb"), std::string::npos);
}

TEST(ValidateDecoys, FixtureSetRanksOursAndPublishedScoresByTheSameCode) {
  const TempDir dir;
  const std::string source = PAIRPOT_SOURCE_DIR;
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"validate", "-q", "--decoys", fixtureSet, "--score", source + "/potentials/cb.pot",
             "--details", dir.File("details.tsv"), "--energies", dir.File("energies.tsv")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Decoy set tiny: 1 target, 3 models; top-1 loss in gdt_ts"),
            std::string::npos)
      << run.out;
  // The models' noise grows 0.3, 1.0, 2.5 A: the CB potential orders them and finds the
  // native; the oracle is perfect and the reversed score is perfectly wrong.
  EXPECT_NE(run.out.find("| cb | 1/1 |"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("| 1.000 | 0.000 |\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("| Oracle (published) | 1/1 | 1.20 | 1.000 | 1.000 | 1.000 | 1.000 | 0.000 |"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("| Backwards (published) | 0/1 | -1.20 | -1.000 | -1.000 | -1.000 | -1.000 | 0.695 |"),
            std::string::npos)
      << run.out;

  std::ifstream details(dir.File("details.tsv"));
  std::string header, line;
  std::getline(details, header);
  EXPECT_EQ(header,
            "set\tscore\tpublished\ttarget\tmodels\tnative_best\tz\tr_ca_rmsd\trho_ca_rmsd\t"
            "r_gdt_ts\trho_gdt_ts\ttop1_loss");
  int rows = 0;
  while (std::getline(details, line)) ++rows;
  EXPECT_EQ(rows, 3) << "one row per score and target";

  std::ifstream energies(dir.File("energies.tsv"));
  std::getline(energies, header);
  EXPECT_EQ(header, "set\ttarget\tmodel\tquality_name\tquality\thigher_is_better\tcb.cb\tcb.total");
  rows = 0;
  while (std::getline(energies, line)) ++rows;
  EXPECT_EQ(rows, 4) << "the native and three models";
}

TEST(ValidateDecoys, MissingDirectoryOrScoreFails) {
  const TempDir dir;
  EXPECT_NE(Spawn(dir, PAIRPOT_CLI, {"validate", "--decoys", dir.File("none")}).status, 0);
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI, {"validate", "--decoys", fixtureSet, "--score", dir.File("x.score")});
  EXPECT_EQ(run.status, 2) << "a score that cannot be used is fatal before any decoy";
  EXPECT_NE(run.err.find("x.score: cannot be opened"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pairpot::testing
