// The scoring step every batch feature shares: one chain under one pair potential, giving the
// total and, when asked, each residue's share of it.
#pragma once

#include <vector>

class Chain;
class Energy;

namespace pairpot {

struct StructureScore {
  double energy = 0.0;
  int residues = 0;
  int atoms = 0;  // atoms read (not counting missing slots)
  // Per residue, in chain order: the sum of its bins over the range the total adds, so that the
  // shares add up to `energy`. Empty unless asked for.
  std::vector<double> residueEnergies;
};

// `potential` keeps the evaluation (its per-residue, per-bin table), so each thread needs its own.
StructureScore ScoreChain(Chain& chain, Energy& potential, bool perResidue);

}  // namespace pairpot
