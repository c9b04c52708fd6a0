// Residue objects: one Atom per catalogue slot, a by-name index over a fixed key set, and release.
#include "structure/residue.h"

#include "structure/chain.h"

namespace {

// Every residue carries the same keys, so a lookup of an atom the type lacks finds null instead
// of inserting a key. Together they cover every atom name of the 20 standard rows.
constexpr const char* atomMapKeys[] = {
    "N",   "CA",  "C",   "O",   "CB",  "CD",  "CD1", "CD2", "CE",  "CE1", "CE2", "CE3",
    "CG",  "CG1", "CG2", "CH2", "CZ",  "CZ2", "CZ3", "ND1", "ND2", "NE",  "NE1", "NE2",
    "NH1", "NH2", "NZ",  "OD1", "OD2", "OE1", "OE2", "OG",  "OG1", "OH",  "SD",  "SG"};

}  // namespace

Residue::Residue(Chain* chain, int row)
    : chain(chain),
      prev(nullptr),
      next(nullptr),
      chainId(chain->resChainId[row]),
      model(chain->resModel[row]),
      oneLetter(chain->resOneLetter[row]),
      name(chain->resName[row]),
      type(chain->resType[row]),
      number(chain->resNumber[row]),
      insertion(chain->resInsertion[row]),
      nAtoms(Chain::aa[type].nAtoms),
      atoms{} {
  for (const char* key : atomMapKeys) atomMap.emplace(key, nullptr);
  try {
    const int first = chain->resFirstAtom[row];
    for (int s = 0; s < nAtoms; ++s) {
      const int i = first + s;
      atoms[s] = new Atom{.chain = chain,
                          .residue = this,
                          .name = Chain::aa[type].atomNames[s],
                          .index = i,
                          .x = chain->atomX[i],
                          .y = chain->atomY[i],
                          .z = chain->atomZ[i],
                          .bFactor = chain->atomBFactor[i],
                          .missing = chain->atomMissing[i] != 0};
      // Slot names come from the stored type's row, so an MSE selenium is found under "SD".
      atomMap.find(atoms[s]->name)->second = atoms[s];
    }
  } catch (...) {
    for (Atom* atom : atoms) delete atom;
    throw;
  }
}

// All 14 slots, not only nAtoms: a glycine's virtual C-beta sits in slot 4.
Residue::~Residue() {
  for (Atom* atom : atoms) delete atom;
}
