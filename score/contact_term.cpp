// The contact term as a score term: its energy and each residue's share.
#include "score/contact_term.h"

#include "score/term_table.h"

namespace pairpot {

ContactTerm::ContactTerm(ContactTable read)
    : table(std::make_shared<const ContactTable>(std::move(read))),
      signature(TermTable::Checksum(table->Body())) {}

double ContactTerm::Evaluate(Chain& chain, std::vector<double>* perResidue) {
  return table->Evaluate(chain, perResidue);
}

}  // namespace pairpot
