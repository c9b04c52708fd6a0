/*
 * Decides whether a structure carries the atoms a score term depends on, and words the refusal
 * when it does not. NeedOf turns a potential or term kind into a requirement, and MissingAtoms
 * counts the residues that fail it. The overload for a pair potential gets its kind through
 * PairRules and hands over to the general one.
 */
#include "score/atom_needs.h"

#include "potential/energy.h"
#include "structure/chain.h"

namespace pairpot {

AtomNeed NeedOf(PotentialKind kind) {
  switch (kind) {
    case PotentialKind::CA:
      return AtomNeed::Ca;
    case PotentialKind::CB:
      return AtomNeed::CBeta;
    default:
      return AtomNeed::Backbone;
  }
}

AtomNeed NeedOf(TermKind kind) {
  return kind == TermKind::Burial ? AtomNeed::CBeta : AtomNeed::Backbone;
}

std::string MissingAtoms(const Chain& chain, AtomNeed need, const std::string& term) {
  if (need == AtomNeed::Ca) return {};
  int lacking = 0;
  bool lacksC = false;
  for (int i = 0; i < chain.residueCount; ++i) {
    const int first = chain.resFirstAtom[i];
    // The reader keeps every residue's CA; only a residue read without N can lack the rest.
    if (!chain.atomMissing[first]) continue;
    // Within a residue, first is N, first + 2 is C and first + 4 is the C-beta. The glycine test
    // comes first so that this last slot is not read for a residue type without one.
    const bool ownCb = chain.resType[i] != glycineType && !chain.atomMissing[first + 4];
    if (need == AtomNeed::CBeta && ownCb) continue;
    ++lacking;
    lacksC = lacksC || chain.atomMissing[first + 2];
  }
  if (lacking == 0) return {};
  const std::string atoms = lacksC ? "N and C" : "N";
  const std::string whose = need == AtomNeed::CBeta ? " of residues without a C-beta" : "";
  return "the " + term + " needs " + atoms + whose + "; " + std::to_string(lacking) + " of " +
         std::to_string(chain.residueCount) + " residues lack " + (lacksC ? "them" : "it") +
         " (a C-alpha trace scores with a C-alpha potential)";
}

}  // namespace pairpot

namespace pairpot {

std::string MissingAtoms(const Chain& chain, const Energy& potential) {
  const PairRules rules = PairRules::Of(potential);
  return MissingAtoms(chain, NeedOf(rules.kind),
                      std::string(KindName(potential.AtomType, potential.Directed)) + " potential");
}

}  // namespace pairpot
