// The predicted lDDT against closed forms: windows that stop at breaks, the burial count against
// a plain all-pairs count, and one residue's logistic worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/residue_profile.h"
#include "batch/structure_input.h"
#include "score/score.h"
#include "quality/local_quality.h"
#include "tests/support/potential_fixture.h"

namespace pairpot::testing {
namespace {

QualityResidue At(char chain, int number, double x, int model = 1, char insertion = ' ') {
  QualityResidue r;
  r.chain = chain;
  r.number = number;
  r.model = model;
  r.insertion = insertion;
  r.hasBurialAtom = true;
  r.burialAtom = {x, 0.0, 0.0};
  return r;
}

TEST(QualityBreaks, ChainModelAndNumberStepsOtherThanOneBreakTheWindow) {
  const std::vector<QualityResidue> residues = {
      At('A', 1, 0),   At('A', 2, 0),   At('A', 4, 0),  // a gap
      At('A', 4, 0, 1, 'A'),                           // an insertion code: step 0
      At('B', 5, 0),                                   // a new chain, numbering continued
      At('B', 6, 0, 2),                                // a new model
      At('B', 7, 0, 2), At('B', 6, 0, 2)};             // numbering going back
  const std::vector<bool> expected = {true, false, true, true, true, true, false, true};
  EXPECT_EQ(expected, QualityBreaks(residues));
}

TEST(WindowMeans, StopAtBreaksAndTheModelMeanCoversEverything) {
  const std::vector<double> values = {1, 2, 3, 4, 100, 200};
  const std::vector<bool> breaks = {true, false, false, false, true, false};
  EXPECT_EQ((std::vector<double>{1.5, 2, 3, 3.5, 150, 150}), WindowMeans(values, breaks, 1));
  EXPECT_EQ((std::vector<double>{2.5, 2.5, 2.5, 2.5, 150, 150}), WindowMeans(values, breaks, 4));
  EXPECT_EQ(values, WindowMeans(values, breaks, 0));
  EXPECT_EQ(std::vector<double>(6, 310.0 / 6), WindowMeans(values, breaks, -1));
}

TEST(BurialCounts, EqualAPlainAllPairsCountWithinOneModel) {
  std::vector<QualityResidue> residues;
  // A helix-like spiral, dense enough that many pairs sit near the radius.
  for (int i = 0; i < 60; ++i) {
    QualityResidue r = At('A', i + 1, 0, i < 45 ? 1 : 2);
    r.burialAtom = {2.3 * std::cos(i * 1.745), 2.3 * std::sin(i * 1.745), 1.5 * i * 0.37};
    residues.push_back(r);
  }
  residues[10].hasBurialAtom = false;
  residues[11].burialAtom = residues[12].burialAtom;  // coinciding atoms count each other
  const std::vector<int> counts = BurialCounts(residues, 10.0);
  for (size_t i = 0; i < residues.size(); ++i) {
    int expected = 0;
    for (size_t j = 0; j < residues.size(); ++j) {
      const QualityResidue &a = residues[i], &b = residues[j];
      if (i == j || !a.hasBurialAtom || !b.hasBurialAtom || a.model != b.model) continue;
      const double dx = a.burialAtom.x - b.burialAtom.x, dy = a.burialAtom.y - b.burialAtom.y,
                   dz = a.burialAtom.z - b.burialAtom.z;
      expected += dx * dx + dy * dy + dz * dz <= 100.0 ? 1 : 0;
    }
    EXPECT_EQ(expected, counts[i]) << "residue " << i;
  }
  EXPECT_EQ(0, counts[10]);
}

// One term "e", features: the normalised energy itself and its model mean, burial over +-1.
QualityCalibration HandCalibration() {
  QualityCalibration c;
  c.scoreName = "hand";
  c.signature = "0123";
  c.termNames = {"e"};
  c.bias = 0.5;
  c.lengthWeight = -0.25;
  c.termMean.assign(1, {});
  c.termSpread.assign(1, {});
  for (int a = 0; a < standardAaCount; ++a) {
    c.typeOffset[a] = 0.01 * a;
    c.termMean[0][a] = a;
    c.termSpread[0][a] = 2.0;
  }
  for (const auto& [name, weight] : std::vector<std::pair<std::string, double>>{
           {"term:e:0", -0.75}, {"term:e:model", 0.5}, {"burial:1", 0.125}}) {
    QualityFeature feature;
    EXPECT_TRUE(ParseQualityFeature(name, c.termNames, feature)) << name;
    feature.weight = weight;
    c.features.push_back(feature);
  }
  return c;
}

TEST(PredictLocalQuality, IsTheLogisticOfTheWeightedFeaturesWorkedByHand) {
  // Three residues in a row, 6 A apart: burial counts 1, 2, 1 (the ends are 12 A apart).
  std::vector<QualityResidue> residues = {At('A', 1, 0), At('A', 2, 6), At('A', 3, 12)};
  residues[0].type = 0;   // mean 0
  residues[1].type = glycineType;  // mean 7
  residues[2].type = 19;  // mean 19
  residues[0].terms = {4.0};
  residues[1].terms = {7.0};
  residues[2].terms = {std::nan("")};  // counts as typical: x = 0
  const std::vector<double> x = {2.0, 0.0, 0.0};
  const double modelMean = 2.0 / 3, length = -0.25 * std::log(3.0);
  const std::vector<double> burialWindow = {1.5, 4.0 / 3, 1.5};
  const std::vector<double> predicted = PredictLocalQuality(residues, HandCalibration());
  ASSERT_EQ(3u, predicted.size());
  for (int i = 0; i < 3; ++i) {
    const double z = 0.5 + 0.01 * residues[i].type + length - 0.75 * x[i] + 0.5 * modelMean +
                     0.125 * burialWindow[i];
    EXPECT_NEAR(1 / (1 + std::exp(-z)), predicted[i], 1e-12) << "residue " << i;
  }
  EXPECT_NEAR((predicted[0] + predicted[1] + predicted[2]) / 3, GlobalQuality(predicted), 1e-15);
  EXPECT_TRUE(std::isnan(GlobalQuality({})));
  EXPECT_TRUE(PredictLocalQuality({}, HandCalibration()).empty());
}

TEST(ProfileModel, FillsQualityOnlyWithACalibrationAndTheGlobalIsTheMean) {
  TempDir dir;
  PotentialParams params;
  const std::string potential = WritePotentialFile(dir, "cb.pot", params);
  Score score = Score::Load(potential);
  LoadedStructure loaded =
      LoadStructure(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz", {});
  ASSERT_TRUE(loaded.ok()) << loaded.message;
  const ResidueProfile without = ProfileModel("1ubq", loaded.models[0], score, 9);
  EXPECT_TRUE(std::isnan(without.quality));
  EXPECT_TRUE(std::isnan(without.residues[0].quality));

  QualityCalibration calibration = HandCalibration();
  calibration.termNames = score.TermNames();
  ParseQualityFeature("term:" + score.TermNames()[0] + ":2", calibration.termNames,
                      calibration.features[0]);
  calibration.features[0].weight = -0.5;
  // Spreads far above the test potential's residue energies, so that no prediction saturates.
  for (int a = 0; a < standardAaCount; ++a) calibration.termSpread[0][a] = 1e9;
  const ResidueProfile with = ProfileModel("1ubq", loaded.models[0], score, 9, &calibration);
  ASSERT_EQ(76u, with.residues.size());
  double sum = 0;
  for (const ResidueEntry& r : with.residues) {
    EXPECT_GT(r.quality, 0.0);
    EXPECT_LT(r.quality, 1.0);
    sum += r.quality;
    EXPECT_EQ(r.burial, without.residues[r.index - 1].burial);
  }
  EXPECT_NEAR(sum / 76, with.quality, 1e-12);
  // Glycine 10 of ubiquitin is counted by its C-alpha, and the core is more buried than the tail.
  EXPECT_GT(with.residues[9].burial, 0);
  EXPECT_GT(with.residues[29].burial, with.residues[75].burial);
  // The energies are what they were without quality.
  EXPECT_EQ(without.total, with.total);
}

}  // namespace
}  // namespace pairpot::testing
