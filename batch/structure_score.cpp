#include "batch/structure_score.h"

#include "potential/energy.h"
#include "structure/chain.h"

namespace pairpot {

StructureScore ScoreChain(Chain& chain, Energy& potential, bool perResidue) {
  StructureScore score;
  score.residues = chain.residueCount;
  for (int missing : chain.atomMissing) score.atoms += missing ? 0 : 1;
  // No residue objects: batch scoring reads the chain's arrays directly.
  score.energy = potential.EvaluateChain(chain, perResidue ? &score.residueEnergies : nullptr);
  return score;
}

}  // namespace pairpot
