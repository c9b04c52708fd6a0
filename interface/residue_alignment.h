// Which residue of one chain is which of another's: a global alignment of their residue types,
// so that files numbered differently (or missing residues) still pair the same residues.
#pragma once

#include <vector>

class Chain;

namespace pairpot {

// Rows (chain.MkRes() order) of the residues of chain `id`, in order.
std::vector<int> ChainRows(const Chain& chain, char id);

struct ChainAlignment {
  std::vector<int> partner;  // for each row of the first chain, its partner's row or -1
  int identical = 0;         // aligned pairs of the same residue type
};

// Aligns `rowsA` of `a` with `rowsB` of `b` (+1 for the same type, -1 for another type or a gap;
// ties prefer the diagonal, then a gap in b), so the result never depends on anything but the
// two sequences.
ChainAlignment AlignResidues(const Chain& a, const std::vector<int>& rowsA, const Chain& b,
                             const std::vector<int>& rowsB);

}  // namespace pairpot
