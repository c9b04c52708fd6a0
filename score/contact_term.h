// The contact term (score/contact_table.h) as a score term. The table never changes once
// read, so copies share it.
#pragma once

#include <memory>

#include "score/contact_table.h"
#include "score/score_term.h"

namespace pairpot {

class ContactTerm : public ScoreTerm {
 public:
  explicit ContactTerm(ContactTable table);
  std::unique_ptr<ScoreTerm> Clone() const override { return std::make_unique<ContactTerm>(*this); }
  const char* Kind() const override { return "contact"; }
  std::string Signature() const override { return signature; }
  double Evaluate(Chain& chain, std::vector<double>* perResidue) override;
  void AddCrossChainShares(Chain& chain, CrossChainShares& cross) override {
    table->Evaluate(chain, nullptr, &cross);
  }

  const ContactTable& Table() const { return *table; }

 private:
  std::shared_ptr<const ContactTable> table;
  std::string signature;  // the file's checksum line
};

}  // namespace pairpot
