// Releasing what Chain::MkRes built.
#include "structure/residue_list.h"

#include "structure/chain.h"
#include "structure/residue.h"

namespace pairpot {

// Members initialise in declaration order, residues before count, so MkRes has finished before
// residueCount is read for the destructor.
ResidueList::ResidueList(Chain& chain) : residues(chain.MkRes()), count(chain.residueCount) {}

ResidueList::~ResidueList() {
  for (int i = 0; i < count; ++i) delete residues[i];
  delete[] residues;
}

}  // namespace pairpot
