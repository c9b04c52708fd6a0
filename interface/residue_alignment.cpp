#include "interface/residue_alignment.h"

#include <algorithm>

#include "structure/chain.h"

namespace pairpot {

std::vector<int> ChainRows(const Chain& chain, char id) {
  std::vector<int> rows;
  for (int r = 0; r < chain.residueCount; ++r)
    if (chain.resChainId[r] == id) rows.push_back(r);
  return rows;
}

ChainAlignment AlignResidues(const Chain& a, const std::vector<int>& rowsA, const Chain& b,
                             const std::vector<int>& rowsB) {
  enum : unsigned char { Diagonal, Up, Left };
  const size_t n = rowsA.size(), m = rowsB.size();
  std::vector<unsigned char> step((n + 1) * (m + 1));
  std::vector<int> previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) {
    previous[j] = -static_cast<int>(j);
    step[j] = Left;
  }
  for (size_t i = 1; i <= n; ++i) {
    current[0] = -static_cast<int>(i);
    step[i * (m + 1)] = Up;
    for (size_t j = 1; j <= m; ++j) {
      const bool same = a.resType[rowsA[i - 1]] == b.resType[rowsB[j - 1]];
      int best = previous[j - 1] + (same ? 1 : -1);
      unsigned char move = Diagonal;
      if (previous[j] - 1 > best) best = previous[j] - 1, move = Up;
      if (current[j - 1] - 1 > best) best = current[j - 1] - 1, move = Left;
      current[j] = best;
      step[i * (m + 1) + j] = move;
    }
    std::swap(previous, current);
  }
  ChainAlignment result;
  result.partner.assign(n, -1);
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    const unsigned char move = i == 0 ? static_cast<unsigned char>(Left)
                               : j == 0 ? static_cast<unsigned char>(Up)
                                        : step[i * (m + 1) + j];
    if (move == Diagonal) {
      --i, --j;
      if (a.resType[rowsA[i]] == b.resType[rowsB[j]]) {
        result.partner[i] = rowsB[j];
        ++result.identical;
      }
    } else if (move == Up) {
      --i;
    } else {
      --j;
    }
  }
  return result;
}

}  // namespace pairpot
