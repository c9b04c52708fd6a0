// Balls and candidate pairs of a chain's atoms.
#include "potential/contact_atoms.h"

#include <cmath>

#include "potential/pair_engine.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

// The largest ball: two of them overlap within twice this.
constexpr double largestContactRadius = 1.8 + contactProbeRadius;

}  // namespace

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

ContactAtoms GatherContactAtoms(const Chain& chain) {
  ContactAtoms atoms;
  const int n = chain.residueCount;
  atoms.balls.reserve(chain.atomX.size());
  atoms.residue.reserve(chain.atomX.size());
  atoms.type.reserve(chain.atomX.size());
  for (int i = 0; i < n; ++i) {
    const int type = chain.resType[i];
    if (type < 0 || type >= standardAaCount) continue;
    const int first = chain.resFirstAtom[i];
    for (int slot = 0; slot < Chain::aa[type].nAtoms; ++slot) {
      const int a = first + slot;
      const double x = chain.atomX[a], y = chain.atomY[a], z = chain.atomZ[a];
      if (chain.atomMissing[a] || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        continue;
      atoms.balls.push_back({x, y, z, ContactRadius(atomsList[type][slot][0])});
      atoms.residue.push_back(i);
      atoms.type.push_back(AtomTypeOf(type, slot));
    }
  }
  return atoms;
}

std::vector<AtomContact> ChainContacts(const Chain& chain, const ContactAtoms& atoms,
                                       int separationMin) {
  // The engine's all-atom walk over every residue pair, same residue included, each pair once
  // (from the earlier residue; a residue's own atom pairs from both sides), out to the distance
  // at which the largest balls still meet.
  PairRules rules;
  rules.kind = PotentialKind::AllAtoms;
  rules.chainSeparationMin = 0;
  rules.chainSeparationMax = -1;
  rules.chainDependent = 1;
  rules.minDistance = 0;
  rules.nBins = 1;
  rules.binWidth = 2 * largestContactRadius;
  const PairEngine engine(rules, chain);

  // The engine names atoms by residue and slot; balls are numbered in the same order.
  std::vector<int> ballOf(chain.atomX.size(), -1);
  for (size_t b = 0; b < atoms.balls.size(); ++b) {
    const int residue = atoms.residue[b];
    const int slot = atoms.type[b] - AtomTypeOf(chain.resType[residue], 0);
    ballOf[chain.resFirstAtom[residue] + slot] = static_cast<int>(b);
  }
  std::vector<CandidatePair> pairs;
  pairs.reserve(atoms.balls.size() * 32);
  engine.ForEachPair([&](const CreditedPair& p) {
    const int a = ballOf[chain.resFirstAtom[p.residue] + p.slot];
    const int b = ballOf[chain.resFirstAtom[p.partner] + p.partnerSlot];
    if (a >= b) return;  // a residue's own pairs come from both sides, and each atom with itself
    // Models are separate structures: their atoms neither touch nor cut each other's faces.
    if (chain.resModel[p.residue] != chain.resModel[p.partner]) return;
    const int separation = p.residue > p.partner ? p.residue - p.partner : p.partner - p.residue;
    const bool wanted = separation >= separationMin ||
                        chain.resChainId[p.residue] != chain.resChainId[p.partner];
    pairs.push_back({a, b, wanted});
  });
  std::vector<AtomContact> contacts;
  ContactAreas(atoms.balls, pairs, contacts);
  return contacts;
}

}  // namespace pairpot
