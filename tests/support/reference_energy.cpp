// The straightforward per-residue, per-bin energies.
#include "tests/support/reference_energy.h"

#include <cfloat>

namespace pairpot::testing {

std::vector<std::vector<double>> ReferenceResidueBinEnergy(const Energy& e, Residue** residues,
                                                           int n) {
  std::vector<std::vector<double>> table(n, std::vector<double>(e.NBins > 0 ? e.NBins : 0, 0.0));
  if (e.NBins <= 0) return table;
  ForEachReferencePair(e, residues, n, [&](int i, int, int row, int column, int bin) {
    const double v = e.poten[row][column][bin];
    // An infinite energy counts as a flat 10.0, so one such pair cannot swamp the sum of its bin.
    // Only residue i is credited; the partner collects its share when the loop reaches it as i.
    table[i][bin] += v > DBL_MAX ? 10.0 : v;
  });
  return table;
}

}  // namespace pairpot::testing
