// A term table (torsion or burial, score/term_table.h) as a score term. The table never
// changes once read, so copies share it.
#pragma once

#include <memory>

#include "score/score_term.h"
#include "score/term_table.h"

namespace pairpot {

class TableTerm : public ScoreTerm {
 public:
  explicit TableTerm(TermTable table);
  std::unique_ptr<ScoreTerm> Clone() const override { return std::make_unique<TableTerm>(*this); }
  const char* Kind() const override { return TermKindName(table->kind); }
  std::string Signature() const override { return signature; }
  double Evaluate(Chain& chain, std::vector<double>* perResidue) override;
  std::string MissingAtoms(const Chain& chain, const std::string& label) const override;

  const TermTable& Table() const { return *table; }

 private:
  std::shared_ptr<const TermTable> table;
  std::string signature;  // the file's checksum line
};

}  // namespace pairpot
