// A pair potential (potential/energy.h) as a score term, scored straight from the chain's arrays.
#pragma once

#include <memory>

#include "potential/energy.h"
#include "score/score_term.h"

namespace pairpot {

class PairTerm : public ScoreTerm {
 public:
  explicit PairTerm(std::unique_ptr<Energy> potential) : energy(std::move(potential)) {}
  std::unique_ptr<ScoreTerm> Clone() const override {
    return std::make_unique<PairTerm>(std::make_unique<Energy>(*energy));
  }
  const char* Kind() const override { return "pair"; }
  std::string Signature() const override { return energy->SignatureHex(); }
  double Evaluate(Chain& chain, std::vector<double>* perResidue) override;
  std::string MissingAtoms(const Chain& chain, const std::string& label) const override;
  void AddCrossChainShares(Chain& chain, CrossChainShares& cross) override {
    energy->AddCrossChainShares(chain, cross);
  }

  // The potential itself, for what only a pair potential can do (sequence shuffles, reports).
  Energy& Potential() { return *energy; }
  const Energy& Potential() const { return *energy; }

 private:
  std::unique_ptr<Energy> energy;
};

}  // namespace pairpot
