/*
 * Fills a score table row by row, holding two rows of scores but the chosen move of every cell,
 * then follows the moves back from the far corner to pair positions.
 */
#include "structure/sequence_alignment.h"

#include <cstddef>
#include <utility>

namespace pairpot {

std::vector<int> AlignSequences(const std::vector<int>& a, const std::vector<int>& b) {
  enum : unsigned char { Diagonal, Up, Left };
  const size_t n = a.size(), m = b.size();
  std::vector<unsigned char> step((n + 1) * (m + 1));
  std::vector<int> previous(m + 1), current(m + 1);
  // Row 0 moves Left and column 0 moves Up, so the traceback never steps an index below zero.
  for (size_t j = 0; j <= m; ++j) {
    previous[j] = -static_cast<int>(j);
    step[j] = Left;
  }
  for (size_t i = 1; i <= n; ++i) {
    current[0] = -static_cast<int>(i);
    step[i * (m + 1)] = Up;
    for (size_t j = 1; j <= m; ++j) {
      int best = previous[j - 1] + (a[i - 1] == b[j - 1] ? 1 : -1);
      unsigned char move = Diagonal;
      // Strict comparisons let the earlier candidate win a tie: Diagonal, then Up, then Left.
      if (previous[j] - 1 > best) best = previous[j] - 1, move = Up;
      if (current[j - 1] - 1 > best) best = current[j - 1] - 1, move = Left;
      current[j] = best;
      step[i * (m + 1) + j] = move;
    }
    std::swap(previous, current);
  }
  std::vector<int> partner(n, -1);
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    switch (step[i * (m + 1) + j]) {
      case Diagonal:
        partner[--i] = static_cast<int>(--j);
        break;
      case Up:
        --i;
        break;
      case Left:
        --j;
        break;
    }
  }
  return partner;
}

}  // namespace pairpot
