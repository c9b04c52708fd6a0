// Scores in batch scoring.
#include "batch/combination_scorer.h"

#include "quality/local_quality.h"
#include "structure/chain.h"

namespace pairpot {

std::unique_ptr<ChainScorer> CombinationScorer::Clone() const {
  // The score is copied, so each thread evaluates with tables of its own; the calibration is const
  // and just its pointer is copied.
  return std::make_unique<CombinationScorer>(score, calibration);
}

ChainEnergy CombinationScorer::Score(Chain& chain) {
  // The second argument asks for the per-residue shares, which are needed for the quality
  // prediction below and are skipped without a calibration.
  const ScoreResult result = score.Evaluate(chain, calibration != nullptr);
  ChainEnergy energy;
  energy.energy = result.total;
  energy.residues = chain.residueCount;
  // Counts the atoms that are present: flags 0, 1, 0 add 2.
  for (int missing : chain.atomMissing) energy.atoms += missing ? 0 : 1;
  if (score.IsManifest())
    for (size_t t = 0; t < result.terms.size(); ++t)
      energy.terms.push_back({score.TermNames()[t], result.terms[t]});
  // Without a calibration the quality keeps its initial NaN.
  if (calibration)
    energy.quality = GlobalQuality(
        PredictLocalQuality(QualityResidues(chain, result), *calibration), *calibration);
  return energy;
}

pairpot::Score LoadScoreArgument(const std::string& potential) {
  return potential.empty() ? Score::Default() : Score::Load(potential);
}

std::unique_ptr<ChainScorer> MakeChainScorer(const std::string& potential) {
  // The loaded score is a temporary, so the constructor that moves its tables is chosen.
  return std::make_unique<CombinationScorer>(LoadScoreArgument(potential));
}

}  // namespace pairpot
