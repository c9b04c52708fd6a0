// Score combinations in batch scoring, and the choice between one potential and a combination.
#include "batch/combination_scorer.h"

#include "potential/default_score.h"
#include "structure/chain.h"

namespace pairpot {

CombinationScorer::CombinationScorer(const std::string& path)
    : combination(ScoreCombination::Load(path)) {}

std::unique_ptr<ChainScorer> CombinationScorer::Clone() const {
  return std::make_unique<CombinationScorer>(combination);
}

ChainEnergy CombinationScorer::Score(Chain& chain) {
  const ScoreResult result = combination.Score(chain);
  ChainEnergy energy;
  energy.energy = result.total;
  energy.residues = chain.residueCount;
  for (int missing : chain.atomMissing) energy.atoms += missing ? 0 : 1;
  for (size_t t = 0; t < result.terms.size(); ++t)
    energy.terms.push_back({combination.TermNames()[t], result.terms[t]});
  return energy;
}

std::unique_ptr<ChainScorer> MakeChainScorer(const std::string& potential) {
  if (potential.empty()) return std::make_unique<CombinationScorer>(DefaultScorePath());
  if (potential.ends_with(".score")) return std::make_unique<CombinationScorer>(potential);
  return std::make_unique<PotentialScorer>(potential);
}

}  // namespace pairpot
