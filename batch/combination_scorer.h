// A score combination (potential/score_combination.h) as a batch scorer: the weighted sum in
// the row's energy and each term in its own column.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/chain_scorer.h"
#include "potential/score_combination.h"

namespace pairpot {

class CombinationScorer : public ChainScorer {
 public:
  // Throws std::runtime_error naming the file when the combination cannot be loaded.
  explicit CombinationScorer(const std::string& path);
  explicit CombinationScorer(const ScoreCombination& combination) : combination(combination) {}
  std::vector<std::string> TermNames() const override { return combination.TermNames(); }
  std::unique_ptr<ChainScorer> Clone() const override;
  ChainEnergy Score(Chain& chain) override;
  std::string MissingAtoms(const Chain& chain) const override {
    return combination.MissingAtoms(chain);
  }

 private:
  ScoreCombination combination;
};

// The scorer for a -p argument: a combination for a .score file or none (the shipped default,
// DefaultScorePath()), a single potential otherwise.
std::unique_ptr<ChainScorer> MakeChainScorer(const std::string& potential);

}  // namespace pairpot
