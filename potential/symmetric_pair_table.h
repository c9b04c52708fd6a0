// The lean evaluation's own read-only copy of a symmetric pair table: one entry per unordered
// type pair and bin, holding what a credit adds to the total.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "potential/energy_table_block.h"

class Energy;

namespace pairpot {

// Both credits of a pair of a symmetric table read the same entry, so one read serves both, and
// half the table's memory serves every pair. Each entry is what it counts for: +infinity as 10
// (CountedEnergy), and 0 in the bins outside the total's range, so the walk adds without a test.
class SymmetricPairTable {
 public:
  // Null when the potential is directed, has no tables, or poten[a][b] differs from poten[b][a]
  // in any bit of any bin: such tables are credited entry by entry (Energy::ExecuteChain).
  static std::shared_ptr<const SymmetricPairTable> Of(const Energy& potential);

  // The bins of type pair (a, b), either order: entry [bin] is what a credit in that bin adds.
  const double* Bins(int a, int b) const {
    const int low = a < b ? a : b, high = a < b ? b : a;
    return values.get() + rowStart[low] + static_cast<size_t>(high) * bins;
  }
  int BinCount() const { return bins; }

 private:
  int bins = 0;
  // Row `low` holds the pairs (low, high >= low); rowStart[low] + high * bins is where the bins
  // of (low, high) begin.
  std::vector<ptrdiff_t> rowStart;
  TableBlock values;
};

}  // namespace pairpot
