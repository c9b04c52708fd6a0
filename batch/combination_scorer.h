// A score (score/score.h) as a batch scorer: the weighted sum in the row's energy and, for a
// .score manifest, each term in its own column.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch/chain_scorer.h"
#include "score/score.h"
#include "quality/quality_calibration.h"

namespace pairpot {

class CombinationScorer : public ChainScorer {
 public:
  // With a calibration (made for this score), each row also carries the predicted lDDT, which
  // needs the per-residue shares of every term.
  explicit CombinationScorer(const pairpot::Score& score,
                             std::shared_ptr<const QualityCalibration> calibration = nullptr)
      : score(score), calibration(std::move(calibration)) {}
  // Takes the loaded score itself: its tables are large, and a copy is time and page faults.
  explicit CombinationScorer(pairpot::Score&& score,
                             std::shared_ptr<const QualityCalibration> calibration = nullptr)
      : score(std::move(score)), calibration(std::move(calibration)) {}
  std::vector<std::string> TermNames() const override {
    return score.IsManifest() ? score.TermNames() : std::vector<std::string>{};
  }
  std::unique_ptr<ChainScorer> Clone() const override;
  ChainEnergy Score(Chain& chain) override;
  std::string MissingAtoms(const Chain& chain) const override { return score.MissingAtoms(chain); }
  const pairpot::Score& Loaded() const { return score; }

 private:
  pairpot::Score score;
  std::shared_ptr<const QualityCalibration> calibration;  // shared by the threads' copies
};

// The score for a -p argument: the shipped default when empty, else the file (a potential, a term
// file or a .score manifest). Throws std::runtime_error naming the file when it cannot be loaded.
pairpot::Score LoadScoreArgument(const std::string& potential);

// The batch scorer for a -p argument (LoadScoreArgument).
std::unique_ptr<ChainScorer> MakeChainScorer(const std::string& potential);

}  // namespace pairpot
