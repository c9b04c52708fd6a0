/*
 * Computes the signature from the table's text once, so table must be initialised before
 * signature; each evaluation builds its own residue list.
 */
#include "score/table_term.h"

#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot {

TableTerm::TableTerm(TermTable read)
    : table(std::make_shared<const TermTable>(std::move(read))),
      signature(TermTable::Checksum(table->Body())) {}

double TableTerm::Evaluate(Chain& chain, std::vector<double>* perResidue) {
  ResidueList residues(chain);
  return table->Evaluate(residues.get(), chain.residueCount, perResidue);
}

}  // namespace pairpot
