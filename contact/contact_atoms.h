// The balls of a chain's heavy atoms for contact areas, and their contacts: which atoms, how big,
// and which of their contacts are scored.
#pragma once

#include <vector>

#include "contact/contact_area.h"

class Chain;

namespace pairpot {

// Solvent probe added to every van der Waals radius, A.
constexpr double contactProbeRadius = 1.4;
// Radius of an atom's ball by its element (the first letter of its name): van der Waals radius
// plus the probe.
double ContactRadius(char element);

struct ContactAtoms {
  std::vector<ContactBall> balls;
  std::vector<int> residue;  // position in chain.MkRes() order
  std::vector<int> type;     // all-atom type, 0..atomTypeCount-1
};

// The heavy atoms of the first `residueCount` residues that the all-atom pair potentials score
// (present, finite coordinates).
ContactAtoms GatherContactAtoms(const Chain& chain);

// The atom contacts of the chain whose residues are at least `separationMin` apart along the
// chain or lie in different chains (every other contact still cuts their faces). Each model is
// tessellated on its own.
std::vector<AtomContact> ChainContacts(const Chain& chain, const ContactAtoms& atoms,
                                       int separationMin);

}  // namespace pairpot
