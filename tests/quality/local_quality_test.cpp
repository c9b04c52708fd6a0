// The predicted lDDT against closed forms: windows that stop at breaks, the burial count and the
// spatial means against a plain all-pairs search, and one residue's logistic worked out by hand.
#include "quality/local_quality.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "batch/residue_profile.h"
#include "batch/structure_input.h"
#include "quality/local_quality.h"
#include "score/score.h"
#include "structure/whole_text.h"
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

TEST(WindowMeans, StopAtBreaksAndBelowZeroGiveEachSegmentsMean) {
  const std::vector<double> values = {1, 2, 3, 4, 100, 200};
  const std::vector<bool> breaks = {true, false, false, false, true, false};
  EXPECT_EQ((std::vector<double>{1.5, 2, 3, 3.5, 150, 150}), WindowMeans(values, breaks, 1));
  EXPECT_EQ((std::vector<double>{2.5, 2.5, 2.5, 2.5, 150, 150}), WindowMeans(values, breaks, 4));
  EXPECT_EQ(values, WindowMeans(values, breaks, 0));
  // Below zero: each segment's mean (with chain starts as the breaks, the chain's).
  EXPECT_EQ((std::vector<double>{2.5, 2.5, 2.5, 2.5, 150, 150}), WindowMeans(values, breaks, -1));
}

TEST(BurialCounts, AndNeighbourMeansEqualAPlainAllPairsSearchWithinOneModel) {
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
  std::vector<double> values(residues.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i * i % 7);
  const std::vector<double> means = NeighbourMeans(values, BurialNeighbours(residues, 10.0));
  for (size_t i = 0; i < residues.size(); ++i) {
    int expected = 0;
    double sum = values[i];
    for (size_t j = 0; j < residues.size(); ++j) {
      const QualityResidue &a = residues[i], &b = residues[j];
      if (i == j || !a.hasBurialAtom || !b.hasBurialAtom || a.model != b.model) continue;
      const double dx = a.burialAtom.x - b.burialAtom.x, dy = a.burialAtom.y - b.burialAtom.y,
                   dz = a.burialAtom.z - b.burialAtom.z;
      if (dx * dx + dy * dy + dz * dz > 100.0) continue;
      ++expected;
      sum += values[j];
    }
    EXPECT_EQ(expected, counts[i]) << "residue " << i;
    EXPECT_NEAR(sum / (expected + 1), means[i], 1e-12) << "residue " << i;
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
           {"term:e:0", -0.75}, {"term:e:chain", 0.5}, {"burial:1", 0.125},
           {"term:e:near", 0.375}}) {
    QualityFeature feature;
    EXPECT_TRUE(ParseQualityFeature(name, c.termNames, feature)) << name;
    feature.weight = weight;
    c.features.push_back(feature);
  }
  return c;
}

TEST(PredictLocalQuality, IsTheLogisticOfTheWeightedFeaturesThroughTheMapsWorkedByHand) {
  // Three residues in a row, 6 A apart: burial counts 1, 2, 1 (the ends are 12 A apart); then a
  // second chain of two, far away, whose chain mean and length are its own.
  std::vector<QualityResidue> residues = {At('A', 1, 0), At('A', 2, 6), At('A', 3, 12),
                                          At('B', 4, 500), At('B', 5, 506)};
  residues[0].type = 0;   // mean 0
  residues[1].type = glycineType;  // mean 7
  residues[2].type = 19;  // mean 19
  residues[0].terms = {4.0};
  residues[1].terms = {7.0};
  residues[2].terms = {std::nan("")};  // counts as typical: x = 0
  residues[3].type = 2;
  residues[3].terms = {0.0};  // x = -1
  residues[4].type = 3;
  residues[4].terms = {9.0};  // x = 3
  const std::vector<double> x = {2.0, 0.0, 0.0, -1.0, 3.0};
  const std::vector<double> chainMean = {2.0 / 3, 2.0 / 3, 2.0 / 3, 1.0, 1.0};
  // The cap of 2 residues reads chain A, of 3, as 2 long.
  const double length = -0.25 * std::log(2.0);
  const std::vector<double> burialWindow = {1.5, 4.0 / 3, 1.5, 1, 1};
  // Each residue with its neighbours within 10 A: {0,1}, {0,1,2}, {1,2}, {3,4}, {3,4}.
  const std::vector<double> near = {1.0, 2.0 / 3, 0.0, 1.0, 1.0};
  QualityCalibration calibration = HandCalibration();
  calibration.shortestChain = 1;
  calibration.lengthCap = 2;
  calibration.residueMap = {{0.25, 0.125}, {0.75, 0.875}};
  calibration.modelMap = {{0.5, 0.25}, {0.75, 0.5}};
  const std::vector<double> predicted = PredictLocalQuality(residues, calibration);
  ASSERT_EQ(5u, predicted.size());
  double sum = 0;
  for (int i = 0; i < 5; ++i) {
    const double z = 0.5 + 0.01 * residues[i].type + length - 0.75 * x[i] + 0.5 * chainMean[i] +
                     0.125 * burialWindow[i] + 0.375 * near[i];
    const double p = 1 / (1 + std::exp(-z));
    const double mapped = p <= 0.25 ? 0.125 : p >= 0.75 ? 0.875 : 0.125 + (p - 0.25) * 1.5;
    EXPECT_NEAR(mapped, predicted[i], 1e-12) << "residue " << i;
    sum += mapped;
  }
  const double mean = sum / 5;
  const double global = mean <= 0.5 ? 0.25 : mean >= 0.75 ? 0.5 : 0.25 + (mean - 0.5);
  EXPECT_NEAR(global, GlobalQuality(predicted, calibration), 1e-12);
  EXPECT_TRUE(std::isnan(GlobalQuality({}, calibration)));
  EXPECT_TRUE(PredictLocalQuality({}, calibration).empty());

  // A chain shorter than the calibration's shortest has no figure and leaves the other chain's
  // figures and the model's (over the residues that have one) as they were.
  calibration.shortestChain = 3;
  const std::vector<double> withoutB = PredictLocalQuality(residues, calibration);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(predicted[i], withoutB[i]) << "residue " << i;
  EXPECT_TRUE(std::isnan(withoutB[3]) && std::isnan(withoutB[4]));
  EXPECT_EQ(GlobalQuality({predicted[0], predicted[1], predicted[2]}, calibration),
            GlobalQuality(withoutB, calibration));
  calibration.shortestChain = 4;
  EXPECT_TRUE(std::isnan(GlobalQuality(PredictLocalQuality(residues, calibration), calibration)));

  // With a within-chain slope the map takes each chain's mean logistic to the chain's level, and
  // a residue sits off that level by the slope times its own logistic's difference from the
  // mean, kept within 0..1 (a steep slope reaches both ends).
  calibration.shortestChain = 1;
  for (const double slope : {0.5, 40.0}) {
    SCOPED_TRACE(slope);
    calibration.withinChainSlope = slope;
    const std::vector<double> levelled = PredictLocalQuality(residues, calibration);
    std::vector<double> logistic(5);
    for (int i = 0; i < 5; ++i) {
      const double z = 0.5 + 0.01 * residues[i].type + length - 0.75 * x[i] +
                       0.5 * chainMean[i] + 0.125 * burialWindow[i] + 0.375 * near[i];
      logistic[i] = 1 / (1 + std::exp(-z));
    }
    const double meanA = (logistic[0] + logistic[1] + logistic[2]) / 3;
    const double meanB = (logistic[3] + logistic[4]) / 2;
    for (int i = 0; i < 5; ++i) {
      const double chain = i < 3 ? meanA : meanB;
      const double expected = std::clamp(
          ThroughMap(calibration.residueMap, chain) + slope * (logistic[i] - chain), 0.0, 1.0);
      EXPECT_NEAR(expected, levelled[i], 1e-12) << "residue " << i;
    }
    if (slope > 1) {
      EXPECT_EQ(0.0, *std::min_element(levelled.begin(), levelled.end()));
      EXPECT_EQ(1.0, *std::max_element(levelled.begin(), levelled.end()));
    }
  }
}

TEST(ThroughMap, InterpolatesBetweenKnotsAndIsFlatBeyondThem) {
  const std::vector<std::pair<double, double>> knots = {
      {0.2, 0.1}, {0.4, 0.5}, {0.8, 0.5}, {0.9, 1}};
  const std::vector<std::pair<double, double>> cases = {
      {-1, 0.1}, {0.2, 0.1}, {0.3, 0.3}, {0.4, 0.5}, {0.6, 0.5}, {0.85, 0.75}, {0.9, 1}, {2, 1}};
  for (const auto& [at, expected] : cases)
    EXPECT_NEAR(expected, ThroughMap(knots, at), 1e-15) << at;
  EXPECT_EQ(0.375, ThroughMap({}, 0.375));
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
  EXPECT_NEAR(ThroughMap(calibration.modelMap, sum / 76), with.quality, 1e-12);
  // Glycine 10 of ubiquitin is counted by its C-alpha, and the core is more buried than the tail.
  EXPECT_GT(with.residues[9].burial, 0);
  EXPECT_GT(with.residues[29].burial, with.residues[75].burial);
  // The energies are what they were without quality.
  EXPECT_EQ(without.total, with.total);
}

}  // namespace
}  // namespace pairpot::testing

namespace pairpot::testing {
namespace {

// 1ubq's atom records, and the same again as chain B moved 200 A along x.
std::string UbiquitinWithDistantCopy(const std::string& source) {
  std::vector<char> text;
  EXPECT_TRUE(ReadWholeText((source + "/data/corpus/1ubq.pdb.gz").c_str(), text));
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string first, copy;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) != 0) continue;
    first += line + "\n";
    char x[9];
    std::snprintf(x, sizeof x, "%8.3f", std::stod(line.substr(30, 8)) + 200.0);
    copy += line.substr(0, 21) + "B" + line.substr(22, 8) + x + line.substr(38) + "\n";
  }
  return first + "TER\n" + copy + "END\n";
}

TEST(PredictLocalQuality, AResiduesFigureIsTheSameWithADistantCopyOfTheStructureInTheFile) {
  TempDir dir;
  const std::string source = PAIRPOT_SOURCE_DIR;
  const std::string twice = dir.File("1ubq_twice.pdb");
  WriteFileBytes(twice, UbiquitinWithDistantCopy(source));
  Score score = Score::Default();
  QualityCalibration calibration;
  ASSERT_TRUE(LoadCalibrationBeside(score, calibration));
  LoadedStructure one = LoadStructure(source + "/data/corpus/1ubq.pdb.gz", {});
  LoadedStructure two = LoadStructure(twice, {});
  ASSERT_TRUE(one.ok() && two.ok());
  const ResidueProfile alone = ProfileModel("1ubq", one.models[0], score, 9, &calibration);
  const ResidueProfile pair = ProfileModel("1ubq twice", two.models[0], score, 9, &calibration);
  ASSERT_EQ(76u, alone.residues.size());
  ASSERT_EQ(152u, pair.residues.size());
  // The first copy reads exactly as the structure alone. The second's energies differ in their
  // last digits (the contact areas are measured at other coordinates), and so may its figures.
  for (size_t i = 0; i < 76; ++i)
    EXPECT_EQ(alone.residues[i].quality, pair.residues[i].quality) << "residue " << i;
  for (size_t i = 76; i < 152; ++i)
    EXPECT_NEAR(alone.residues[i - 76].quality, pair.residues[i].quality, 1e-5) << "residue " << i;
  EXPECT_NEAR(alone.quality, pair.quality, 1e-5);
}

}  // namespace
}  // namespace pairpot::testing

namespace pairpot::testing {
namespace {

TEST(LowQualityRuns, EveryRunBelowTheEdgeCutAtEitherKindOfBreakInChainOrder) {
  // Low runs: 0-3; 5-8, cut by a numbering gap at 9 (the quality model's break) from 9-11; a
  // run of two at 13-14 (too short), one cut by a backbone break at 17 into 16 and 17-19.
  const std::vector<double> quality = {0.4,  0.4, 0.4, 0.4, 0.9, 0.3, 0.3, 0.45, 0.45, 0.45,
                                       0.45, 0.2, 0.8, 0.1, 0.1, 0.7, 0.3, 0.3,  0.3,  0.3};
  ResidueProfile profile;
  for (size_t i = 0; i < quality.size(); ++i) {
    ResidueEntry r;
    r.quality = quality[i];
    r.qualityBreakBefore = i == 9;
    r.breakBefore = i == 17;
    profile.residues.push_back(r);
  }
  const std::vector<ResidueRun> runs = LowQualityRuns(profile);
  const std::vector<std::array<double, 3>> expected = {
      {0, 3, 0.4}, {5, 8, 0.375}, {9, 11, (0.45 + 0.45 + 0.2) / 3}, {17, 19, 0.3}};
  ASSERT_EQ(expected.size(), runs.size());
  for (size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(expected[k][0], runs[k].first) << k;
    EXPECT_EQ(expected[k][1], runs[k].last) << k;
    EXPECT_NEAR(expected[k][2], runs[k].mean, 1e-12) << k;
  }
  // Without a calibration (NaN everywhere) nothing is likely wrong.
  for (ResidueEntry& r : profile.residues) r.quality = std::nan("");
  EXPECT_TRUE(LowQualityRuns(profile).empty());
}

}  // namespace
}  // namespace pairpot::testing
