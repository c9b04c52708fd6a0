/*
 * Scores a chain with its pair potential, handing out per-residue shares only on request.
 */
#include "potential/pair_term.h"

namespace pairpot {

double PairTerm::Evaluate(Chain& chain, std::vector<double>* perResidue) {
  const double total = energy->ExecuteChain(chain);
  if (perResidue) *perResidue = energy->ResidueShares();
  return total;
}

}  // namespace pairpot
