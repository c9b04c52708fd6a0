/*
 * Collects the rows of a chain and pairs two such lists by aligning their residue types, giving
 * partners as rows of the second structure.
 */
#include "interface/residue_alignment.h"

#include <algorithm>

#include "structure/chain.h"
#include "structure/sequence_alignment.h"

namespace pairpot {

std::vector<int> ChainRows(const Chain& chain, char id) {
  std::vector<int> rows;
  for (int r = 0; r < chain.residueCount; ++r)
    if (chain.resChainId[r] == id) rows.push_back(r);
  return rows;
}

ChainAlignment AlignResidues(const Chain& a, const std::vector<int>& rowsA, const Chain& b,
                             const std::vector<int>& rowsB) {
  std::vector<int> typesA, typesB;
  for (int row : rowsA) typesA.push_back(a.resType[row]);
  for (int row : rowsB) typesB.push_back(b.resType[row]);
  const std::vector<int> partner = AlignSequences(typesA, typesB);
  ChainAlignment result;
  // Rows left in a gap or against another type keep this -1.
  result.partner.assign(rowsA.size(), -1);
  // Only residues of the same type pair: a mismatch the alignment crosses is no match.
  for (size_t i = 0; i < partner.size(); ++i)
    if (partner[i] >= 0 && typesA[i] == typesB[partner[i]]) {
      // AlignSequences answers with positions in typesB, so they are translated: with rowsB {40,
      // 41, 42}, position 2 becomes row 42.
      result.partner[i] = rowsB[partner[i]];
      ++result.identical;
    }
  return result;
}

}  // namespace pairpot
