// One loaded score shared by every Python object that scores with it: the score itself, never
// evaluated, and spare copies to evaluate with, since an evaluation lives in its terms.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "potential/energy.h"
#include "score/score.h"
#include "quality/quality_calibration.h"

namespace pairpot::python {

class PotentialHandle {
 public:
  // Takes the quality calibration beside the score's file along (DIR/NAME.quality); throws
  // std::runtime_error when that file is unreadable or made for another score.
  explicit PotentialHandle(std::unique_ptr<Score> score);

  // Names, weights, signatures; scoring never touches it.
  Score& Loaded() { return *master; }
  const Score& Loaded() const { return *master; }
  // The pair potential of a score that is one pair potential file; throws std::invalid_argument
  // (ValueError) for a combination or another kind of term, which have no pair tables.
  Energy& Master();
  const Energy& Master() const { return const_cast<PotentialHandle*>(this)->Master(); }
  // Whether the score is one pair potential file (Master() works).
  bool IsPairPotential() const;
  // The predicted lDDT's calibration; null when the score has none.
  const QualityCalibration* Calibration() const { return hasCalibration ? &calibration : nullptr; }

  // A copy of the score for one thread's evaluations, back to the spares when released.
  class Scratch {
   public:
    Scratch(PotentialHandle& owner, std::unique_ptr<Score> score)
        : owner(&owner), score(std::move(score)) {}
    Scratch(Scratch&&) = default;
    ~Scratch() {
      if (score) owner->Release(std::move(score));
    }
    Score& operator*() const { return *score; }

   private:
    PotentialHandle* owner;
    std::unique_ptr<Score> score;
  };
  Scratch Borrow();

 private:
  void Release(std::unique_ptr<Score> score);

  std::unique_ptr<Score> master;
  QualityCalibration calibration;
  bool hasCalibration = false;
  std::mutex spareLock;
  std::vector<std::unique_ptr<Score>> spares;
};

}  // namespace pairpot::python
