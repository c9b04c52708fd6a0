// Bins from squared distances against the distance arithmetic, at and around every threshold of
// every shipped potential and of ranges that start above and below 0 A.
#include "pairs/distance_bins.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "pairs/pair_engine.h"

namespace pairpot::testing {
namespace {

struct Range {
  std::string name;
  double minDistance, binWidth;
  int nBins;
};

// The bin the straightforward arithmetic gives a squared distance, -1 when it is ignored.
int ArithmeticBin(const Range& range, double d2) {
  return DistanceBin(std::sqrt(d2), range.minDistance, range.binWidth, range.nBins);
}

// Compares the lookup with the arithmetic at d2 and the `steps` doubles on either side.
void ExpectAgreesAround(const Range& range, const SquaredDistanceBins& bins, double d2, int steps,
                        int& mismatches) {
  double at = d2;
  for (int s = 0; s < steps; ++s) at = std::nextafter(at, -1.0);
  for (int s = 0; s < 2 * steps + 1; ++s, at = std::nextafter(at, DBL_MAX)) {
    if (at < 0) continue;
    const int want = ArithmeticBin(range, at);
    const int got = at < bins.End() ? bins.Of(at) : -1;
    if (got != want && ++mismatches <= 5)
      ADD_FAILURE() << range.name << ": d2 " << std::hexfloat << at << std::defaultfloat
                    << " lookup " << got << ", arithmetic " << want;
  }
}

void ExpectExact(const Range& range) {
  SCOPED_TRACE(range.name);
  // No reach limit beyond the range itself: every threshold counts.
  const SquaredDistanceBins bins(range.minDistance, range.binWidth, range.nBins, DBL_MAX);
  ASSERT_TRUE(bins.Usable());
  const std::vector<double>& edges = bins.Edges();
  ASSERT_EQ(static_cast<int>(edges.size()), range.nBins + 1);
  int mismatches = 0;
  for (int b = 1; b <= range.nBins; ++b) {
    // Each threshold is the first double of its bin: the one before it lies in an earlier bin.
    EXPECT_LE(edges[b - 1], edges[b]);
    ExpectAgreesAround(range, bins, edges[b], 4, mismatches);
    // The bin edge as a distance, squared: where a careless threshold would be put.
    const double edge = range.minDistance + b * range.binWidth;
    if (edge >= 0) ExpectAgreesAround(range, bins, edge * edge, 4, mismatches);
  }
  ExpectAgreesAround(range, bins, 0.0, 4, mismatches);
  std::mt19937_64 rng(17);
  const double top = edges[range.nBins] * 1.1 + 1.0;
  std::uniform_real_distribution<double> anywhere(0.0, top);
  for (int i = 0; i < 20000; ++i) ExpectAgreesAround(range, bins, anywhere(rng), 0, mismatches);
  EXPECT_EQ(mismatches, 0);
}

TEST(SquaredDistanceBins, EveryThresholdOfEveryShippedPotential) {
  int potentials = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(PAIRPOT_SOURCE_DIR) + "/potentials")) {
    if (entry.path().extension() != ".pot") continue;
    const Energy energy(entry.path().c_str());
    const PairRules rules = PairRules::Of(energy);
    ExpectExact({entry.path().filename().string(), rules.minDistance, rules.binWidth, rules.nBins});
    ++potentials;
  }
  EXPECT_GE(potentials, 6);
}

TEST(SquaredDistanceBins, RangesNotStartingAtZero) {
  const Range ranges[] = {
      {"2 to 17 A, 30 bins", 2.0, 0.5, 30},
      {"-3 to 9 A, 8 bins (bins of negative distances)", -3.0, 1.5, 8},
      {"0.1 to 10 A, 7 bins (widths that are not binary fractions)", 0.1, 9.9 / 7, 7},
      {"1.7 to 6.2 A, 45 bins", 1.7, (6.2 - 1.7) / 45, 45},
      {"one bin of 0.3 A at 12 A", 12.0, 0.3, 1},
  };
  for (const Range& range : ranges) ExpectExact(range);
}

// The engine's reach can end the binned range before the last bin's end; squared distances
// beyond the reach must not be binned, exactly as the walk by distance would not.
TEST(SquaredDistanceBins, EndsAtTheReachWhenItComesFirst) {
  const double reach2 = 49.0;
  const SquaredDistanceBins bins(0.0, 0.5, 20, reach2);
  ASSERT_TRUE(bins.Usable());
  EXPECT_EQ(bins.End(), std::nextafter(reach2, DBL_MAX));
  EXPECT_EQ(bins.Of(reach2), 14);
}

TEST(SquaredDistanceBins, ParametersOutOfReachAreRefused) {
  const double nan = std::nan("");
  EXPECT_FALSE(SquaredDistanceBins(0.0, 0.0, 10, 100.0).Usable());
  EXPECT_FALSE(SquaredDistanceBins(0.0, -1.0, 10, 100.0).Usable());
  EXPECT_FALSE(SquaredDistanceBins(nan, 0.5, 10, 100.0).Usable());
  EXPECT_FALSE(SquaredDistanceBins(0.0, 0.5, SquaredDistanceBins::maxBins + 1, 1e12).Usable());
  // Bins narrower than the spacing of the distances out there: some hold no squared distance,
  // so two thresholds fall on one double.
  EXPECT_FALSE(SquaredDistanceBins(1e8, 1e-8, 50, 1e17).Usable());
}

}  // namespace
}  // namespace pairpot::testing
