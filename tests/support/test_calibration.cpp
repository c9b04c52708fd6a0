/*
 * Builds a minimal quality calibration on top of the default score, with the same mean and spread
 * everywhere and one weighted feature, and writes it into the test's directory.
 */
#include "tests/support/test_calibration.h"

#include <gtest/gtest.h>

#include "score/score.h"
#include "quality/quality_calibration.h"

namespace pairpot::testing {

std::string TestCalibration(const TempDir& dir, const std::string& sourceDir, double bias) {
  const Score score = Score::Load(sourceDir + "/potentials/default.score");
  QualityCalibration c;
  c.scoreName = score.Name();
  c.signature = score.Signature();
  c.termNames = score.TermNames();
  c.fittedOn = {"test:0"};
  c.bias = bias;
  // One entry per term name, sized before the fills below, which only touch existing entries.
  c.termMean.assign(c.termNames.size(), {});
  c.termSpread.assign(c.termNames.size(), {});
  for (auto& spread : c.termSpread) spread.fill(100.0);
  for (auto& mean : c.termMean) mean.fill(-60.0);
  QualityFeature feature;
  EXPECT_TRUE(ParseQualityFeature("term:" + c.termNames[0] + ":2", c.termNames, feature));
  feature.weight = -1.0;
  c.features.push_back(feature);
  // The bias is truncated to a whole number here, so 0.2 and 0.7 share the name test0.quality.
  const std::string path = dir.File("test" + std::to_string(static_cast<int>(bias)) + ".quality");
  c.Write(path);
  return path;
}

}  // namespace pairpot::testing
