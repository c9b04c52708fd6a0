// Which atoms a term needs of each residue beyond its CA, for structures read with residues that
// lack their N (C-alpha traces and other reduced models): such a structure is refused by a term
// that would otherwise score it from atoms placed at the origin, or from nothing at all.
#pragma once

#include <string>

#include "pairs/pair_engine.h"
#include "score/term_table.h"

class Chain;
class Energy;

namespace pairpot {

enum class AtomNeed {
  Ca,        // CA only: C-alpha pair potentials
  CBeta,     // a C-beta, read or placed from N, CA and C: C-beta potentials, burial
  Backbone,  // N, CA and C: all-atom potentials, torsions
};

AtomNeed NeedOf(PotentialKind kind);
AtomNeed NeedOf(TermKind kind);

// Empty when every residue has what `need` asks; otherwise what is missing, naming `term`:
// "the cb potential needs N and C of residues without a C-beta; 76 of 76 residues lack them".
std::string MissingAtoms(const Chain& chain, AtomNeed need, const std::string& term);
// The same for a pair potential, named by its kind ("the cb potential").
std::string MissingAtoms(const Chain& chain, const Energy& potential);

}  // namespace pairpot
