// A score (potential/score.h) as a batch scorer: the weighted sum in the row's energy and, for a
// .score manifest, each term in its own column.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/chain_scorer.h"
#include "potential/score.h"

namespace pairpot {

class CombinationScorer : public ChainScorer {
 public:
  explicit CombinationScorer(const pairpot::Score& score) : score(score) {}
  std::vector<std::string> TermNames() const override {
    return score.IsManifest() ? score.TermNames() : std::vector<std::string>{};
  }
  std::unique_ptr<ChainScorer> Clone() const override;
  ChainEnergy Score(Chain& chain) override;
  std::string MissingAtoms(const Chain& chain) const override { return score.MissingAtoms(chain); }
  const pairpot::Score& Loaded() const { return score; }

 private:
  pairpot::Score score;
};

// The score for a -p argument: the shipped default when empty, else the file (a potential, a term
// file or a .score manifest). Throws std::runtime_error naming the file when it cannot be loaded.
pairpot::Score LoadScoreArgument(const std::string& potential);

// The batch scorer for a -p argument (LoadScoreArgument).
std::unique_ptr<ChainScorer> MakeChainScorer(const std::string& potential);

}  // namespace pairpot
