// Balls and candidate pairs of a chain's atoms.
#include "contact/contact_atoms.h"

#include <algorithm>
#include <cmath>

#include "structure/aminoacid.h"
#include "structure/chain.h"

namespace pairpot {
// Carbon and every letter without a case take the default, so an unlisted element still gets a
// ball: 1.7 + 1.4 = 3.1, against 2.95 for 'N'.
double ContactRadius(char element) {
  switch (element) {
    case 'N':
      return 1.55 + contactProbeRadius;
    case 'O':
      return 1.52 + contactProbeRadius;
    case 'S':
      return 1.8 + contactProbeRadius;
    default:
      return 1.7 + contactProbeRadius;
  }
}

// The three arrays grow together, so one ball index reads all of them. Skipped atoms leave no gap,
// hence a ball index is not an atom index of the chain.
ContactAtoms GatherContactAtoms(const Chain& chain) {
  ContactAtoms atoms;
  const int n = chain.residueCount;
  atoms.balls.reserve(chain.atomX.size());
  atoms.residue.reserve(chain.atomX.size());
  atoms.type.reserve(chain.atomX.size());
  for (int i = 0; i < n; ++i) {
    const int type = chain.resType[i];
    // The type indexes the per-residue tables below, so anything outside them must be dropped
    // first.
    if (type < 0 || type >= standardAaCount) continue;
    const int first = chain.resFirstAtom[i];
    for (int slot = 0; slot < Chain::aa[type].nAtoms; ++slot) {
      const int a = first + slot;
      const double x = chain.atomX[a], y = chain.atomY[a], z = chain.atomZ[a];
      // ContactAreas requires finite coordinates; this test upholds that.
      if (chain.atomMissing[a] || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        continue;
      atoms.balls.push_back({x, y, z, ContactRadius(atomsList[type][slot][0])});
      atoms.residue.push_back(i);
      atoms.type.push_back(AtomTypeOf(type, slot));
    }
  }
  return atoms;
}

// The a and b of each returned contact index `atoms.balls`, whichever path below produced them.
std::vector<AtomContact> ChainContacts(const Chain& chain, const ContactAtoms& atoms,
                                       int separationMin) {
  const int n = static_cast<int>(atoms.balls.size());
  std::vector<int> chainOf(n), modelOf(n);
  for (int b = 0; b < n; ++b) {
    chainOf[b] = static_cast<unsigned char>(chain.resChainId[atoms.residue[b]]);
    modelOf[b] = chain.resModel[atoms.residue[b]];
  }
  std::vector<AtomContact> contacts;
  contacts.reserve(static_cast<size_t>(n) * 4);
  // With no atoms the range is empty, so modelOf[0] is never read.
  if (std::all_of(modelOf.begin(), modelOf.end(), [&](int m) { return m == modelOf[0]; })) {
    ContactAreas(atoms.balls, {atoms.residue, chainOf, separationMin}, contacts);
    return contacts;
  }
  // Models are separate structures: their atoms neither touch nor cut each other's faces.
  std::vector<int> models = modelOf;
  // std::unique drops only adjacent repeats, so models 1, 2, 1 must be sorted first.
  std::sort(models.begin(), models.end());
  models.erase(std::unique(models.begin(), models.end()), models.end());
  for (const int model : models) {
    std::vector<int> index;
    std::vector<ContactBall> balls;
    std::vector<int> residue, chainIds;
    for (int b = 0; b < n; ++b) {
      if (modelOf[b] != model) continue;
      index.push_back(b);
      balls.push_back(atoms.balls[b]);
      residue.push_back(atoms.residue[b]);
      chainIds.push_back(chainOf[b]);
    }
    std::vector<AtomContact> own;
    ContactAreas(balls, {residue, chainIds, separationMin}, own);
    // Back from positions within the model to ball indices: if the model owns balls 3, 4, 5,
    // contact (0, 2) becomes (3, 5). `index` ascends, so a < b still holds.
    for (const AtomContact& c : own) contacts.push_back({index[c.a], index[c.b], c.area});
  }
  return contacts;
}

}  // namespace pairpot
