/*
 * Folds a full [a][b][bin] energy table into one that stores each unordered type pair once, with
 * the value each bin adds to a total. Of first proves the two directions identical, then writes
 * the upper triangle row by row and records an offset per row, which Bins uses for lookup.
 */
#include "potential/symmetric_pair_table.h"

#include <cstring>

#include "potential/energy.h"

namespace pairpot {

std::shared_ptr<const SymmetricPairTable> SymmetricPairTable::Of(const Energy& potential) {
  const double* full = potential.TableValues();
  if (potential.Directed || !full || potential.NTypes <= 0 || potential.NBins <= 0) return nullptr;
  const int types = potential.NTypes;
  const size_t bins = potential.NBins;
  const size_t row = types * bins;
  // Bit for bit, so that a -0.0 against a 0.0, or two different not-a-numbers, keep the table on
  // the path that reads each direction's own entry.
  for (int a = 0; a < types; ++a)
    for (int b = a + 1; b < types; ++b)
      if (std::memcmp(full + a * row + b * bins, full + b * row + a * bins, bins * sizeof(double)))
        return nullptr;

  // The range is half open: bin `end` itself is already stored as 0.
  int first = 0, end = 0;
  potential.TotalBinRange(first, end);
  auto table = std::make_shared<SymmetricPairTable>();
  table->bins = static_cast<int>(bins);
  table->rowStart.resize(types);
  table->values = NewTableBlock(static_cast<size_t>(types) * (types + 1) / 2 * bins);
  double* value = table->values.get();
  for (int a = 0; a < types; ++a) {
    // The offset is moved back by a * bins because Bins adds high * bins and a row starts at high
    // == a. With 3 types and 10 bins, row 1 begins at value 30, so rowStart[1] is 20 and Bins(1,
    // 2) gives 20 + 20 = 40, just after the ten values of (1, 1).
    table->rowStart[a] = static_cast<ptrdiff_t>(value - table->values.get()) -
                         static_cast<ptrdiff_t>(a) * static_cast<ptrdiff_t>(bins);
    for (int b = a; b < types; ++b)
      for (size_t bin = 0; bin < bins; ++bin) {
        const bool counted = static_cast<int>(bin) >= first && static_cast<int>(bin) < end;
        *value++ = counted ? CountedEnergy(full[a * row + b * bins + bin]) : 0.0;
      }
  }
  return table;
}

}  // namespace pairpot
