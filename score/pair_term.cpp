/*
 * Forwards chain scoring unchanged to the pair potential it owns.
 */
#include "score/pair_term.h"

namespace pairpot {

double PairTerm::Evaluate(Chain& chain, std::vector<double>* perResidue) {
  return energy->EvaluateChain(chain, perResidue);
}

}  // namespace pairpot
