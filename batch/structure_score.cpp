#include "batch/structure_score.h"

#include "potential/energy.h"
#include "structure/chain.h"

namespace pairpot {

StructureScore ScoreChain(Chain& chain, Energy& potential, bool perResidue) {
  StructureScore score;
  score.residues = chain.residueCount;
  for (int missing : chain.atomMissing) score.atoms += missing ? 0 : 1;
  // No residue objects: batch scoring reads the chain's arrays directly.
  score.energy = potential.ExecuteChain(chain);
  if (perResidue) {
    int first = 0, end = 0;
    potential.TotalBinRange(first, end);
    score.residueEnergies.assign(chain.residueCount, 0.0);
    for (int i = 0; i < chain.residueCount; ++i) {
      double sum = 0.0;
      for (int bin = first; bin < end; ++bin) sum += CountedEnergy(potential.ResidueBinEnergy[i][bin]);
      score.residueEnergies[i] = sum;
    }
  }
  return score;
}

}  // namespace pairpot
