// Distance bins looked up from squared distances: thresholds found once per potential, so the
// pair walk bins a pair without a square root or a division and still lands in exactly the bin
// the distance arithmetic gives.
#pragma once

#include <vector>

namespace pairpot {

// The bin of a distance: (distance - minDistance) / binWidth truncated toward zero, bin 0 below
// minDistance, and -1 when the quotient reaches binCount or is not a number (the pair is ignored).
inline int DistanceBin(double distance, double minDistance, double binWidth, double binCount) {
  const double q = (distance - minDistance) / binWidth;
  // Also refuses a distance or quotient that is not a number, and keeps the cast in range.
  if (!(q < binCount)) return -1;
  if (q < 0) return 0;  // below MinDistance: the first bin
  return static_cast<int>(q);
}

// Every step of DistanceBin(sqrt(d2)) is monotone in d2 (a correctly rounded square root, a
// subtraction, a division by a positive width, a truncation), so the bins of squared distances
// are runs bounded by thresholds: edge b is the least double d2 whose bin is b or beyond. Each is
// found by bisection over the doubles themselves, so the lookup agrees with the arithmetic for
// every double, edges included. A grid over [0, End()) fine enough to hold at most one edge per
// cell gives the bin with one multiplication, one table read and one comparison.
class SquaredDistanceBins {
 public:
  // Squared distances above limit2 are never binned (the reach of the engine's cell list).
  SquaredDistanceBins(double minDistance, double binWidth, int nBins, double limit2);

  // False when the parameters are out of this scheme's reach (a width that is not a positive
  // finite number, too many bins, bins narrower than the doubles around them can tell apart);
  // callers then bin the distance itself.
  bool Usable() const { return usable; }
  // A squared distance is binned exactly when it is below End().
  double End() const { return end; }
  // The bin of a squared distance in [0, End()).
  int Of(double d2) const {
    const int b = guess[static_cast<int>(d2 * scale)];
    return b + (d2 >= edge[b + 1]);
  }
  // edge[b], b = 1..nBins: the least squared distance in bin b or beyond (ignored, for nBins);
  // edge[0] is 0.
  const std::vector<double>& Edges() const { return edge; }

  bool SameParameters(double minDistance, double binWidth, int nBins, double limit2) const;

  // More bins than this are binned through the distance (the thresholds take a bisection each).
  static constexpr int maxBins = 4096;

 private:
  double minDistance, binWidth, limit2;
  int nBins;
  bool usable = false;
  double end = 0.0;
  double scale = 0.0;
  std::vector<double> edge;
  std::vector<int> guess;  // per grid cell: the edges wholly below it (counting those at 0)

  // The bin of sqrt(d2), with "ignored" as nBins so that the order is kept.
  int Rank(double d2) const;
};

}  // namespace pairpot
