// Squared-distance thresholds of the distance bins, and the grid that finds them quickly.
#include "pairs/distance_bins.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pairpot {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Grid cells per threshold spacing: two keep every cell to at most one threshold with room for
// the rounding of the index; the cap bounds the table for bins far narrower than the range.
constexpr double cellsPerSpacing = 2.0;
constexpr double maxGridCells = 1 << 16;

// Non-negative doubles sort like their bit patterns, so bisection can run over the patterns and
// reach every double between two others.
uint64_t BitsOf(double value) {
  return std::bit_cast<uint64_t>(value);
}
double ValueOf(uint64_t bits) {
  return std::bit_cast<double>(bits);
}

}  // namespace

int SquaredDistanceBins::Rank(double d2) const {
  const int bin = DistanceBin(std::sqrt(d2), minDistance, binWidth, nBins);
  return bin < 0 ? nBins : bin;
}

bool SquaredDistanceBins::SameParameters(double minDistance, double binWidth, int nBins,
                                         double limit2) const {
  return BitsOf(minDistance) == BitsOf(this->minDistance) &&
         BitsOf(binWidth) == BitsOf(this->binWidth) && nBins == this->nBins &&
         BitsOf(limit2) == BitsOf(this->limit2);
}

SquaredDistanceBins::SquaredDistanceBins(double minDistance, double binWidth, int nBins,
                                         double limit2)
    : minDistance(minDistance), binWidth(binWidth), limit2(limit2), nBins(nBins) {
  // Monotonicity needs a positive finite width and a finite start; the bisection needs a number
  // of bins it can afford.
  if (!(binWidth > 0) || !std::isfinite(binWidth) || !std::isfinite(minDistance)) return;
  if (nBins < 1 || nBins > maxBins || std::isnan(limit2)) return;

  edge.assign(nBins + 1, 0.0);
  for (int b = 1; b <= nBins; ++b) {
    // The least d2 in [0, +infinity] of rank b or more; +infinity itself ranks nBins.
    uint64_t low = 0, high = BitsOf(infinity);
    if (Rank(0.0) >= b) {
      high = 0;
    } else {
      while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        (Rank(ValueOf(middle)) >= b ? high : low) = middle;
      }
    }
    edge[b] = ValueOf(high);
  }
  // The walk has only ever binned squared distances up to limit2 (its cell reach).
  end = std::min(edge[nBins], std::nextafter(std::max(limit2, 0.0), infinity));
  if (!(end > 0) || !std::isfinite(end)) {
    usable = end == 0;  // nothing is binned: the lookup is never asked
    return;
  }

  // Thresholds at 0 hold for every squared distance; the rest must be apart for the grid.
  double spacing = infinity, previous = 0.0;
  for (int b = 1; b < nBins && edge[b] < end; ++b) {
    if (edge[b] == 0) continue;
    spacing = std::min(spacing, edge[b] - previous);
    previous = edge[b];
  }
  if (!(spacing > 0)) return;  // two thresholds at one double: an empty bin between them
  const double cells = std::clamp(std::ceil(cellsPerSpacing * end / spacing), 1.0, maxGridCells);
  scale = cells / end;
  // d2 * scale stays below cells + 1 for every d2 below end.
  const int lastCell = static_cast<int>(cells);
  guess.assign(lastCell + 1, 0);
  int atZero = 0;
  std::vector<int> perCell(lastCell + 1, 0);
  for (int b = 1; b < nBins && edge[b] < end; ++b) {
    if (edge[b] == 0) {
      ++atZero;
      continue;
    }
    const int cell = static_cast<int>(edge[b] * scale);
    // One threshold per cell at most, or one comparison would not settle the bin.
    if (++perCell[cell] > 1) return;
    // The threshold lies below every squared distance of a later cell.
    if (cell < lastCell) ++guess[cell + 1];
  }
  int below = atZero;
  for (int& g : guess) g = below += g;
  usable = true;
}

}  // namespace pairpot
