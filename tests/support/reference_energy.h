// The straightforward scoring loop, kept as the reference the pair engine is checked against:
// every residue, every taking-part atom, every partner residue in the separation window and
// every taking-part partner atom, exactly in that order.
#pragma once

#include <vector>

class Energy;
class Residue;

namespace pairpot::testing {

// Per-residue, per-bin energies of the residues as the straightforward loop computes them.
// For the CB kind it places the virtual C-betas first, like Energy::Execute.
std::vector<std::vector<double>> ReferenceResidueBinEnergy(const Energy& energy, Residue** residues,
                                                           int residueCount);

// Visits the same pairs as the reference loop: visit(i, k, row, column, bin).
template <class Visit>
void ForEachReferencePair(const Energy& energy, Residue** residues, int residueCount, Visit&& visit);

}  // namespace pairpot::testing

#include "tests/support/reference_energy_impl.h"
