/*
 * Keeps one loaded score as the source of copies and a pool of spares for evaluations. Borrow
 * hands out a spare or a new copy, and the Scratch's destructor returns it through Release, so the
 * pool grows to the largest number borrowed at once.
 */
#include "python/potential_handle.h"

#include <stdexcept>

#include "score/pair_term.h"

namespace pairpot::python {

PotentialHandle::PotentialHandle(std::unique_ptr<Score> score) : master(std::move(score)) {
  hasCalibration = LoadCalibrationBeside(*master, calibration);
}

bool PotentialHandle::IsPairPotential() const {
  // A manifest does not qualify even when it holds a single term.
  return !master->IsManifest() && master->TermCount() == 1 &&
         dynamic_cast<const PairTerm*>(&master->Term(0)) != nullptr;
}

Energy& PotentialHandle::Master() {
  if (!IsPairPotential())
    throw std::invalid_argument(master->Path() + " is " +
                                (master->IsManifest() ? "a combination of terms"
                                                      : std::string("a ") + master->Term(0).Kind() +
                                                            " term") +
                                ", not one pair potential: it has no pair tables");
  // The static_cast relies on the dynamic_cast in IsPairPotential having succeeded.
  return static_cast<PairTerm&>(master->Term(0)).Potential();
}

PotentialHandle::Scratch PotentialHandle::Borrow() {
  {
    std::lock_guard<std::mutex> lock(spareLock);
    if (!spares.empty()) {
      std::unique_ptr<Score> score = std::move(spares.back());
      spares.pop_back();
      return Scratch(*this, std::move(score));
    }
  }
  // Copied after the lock is released, so other threads need not wait for it.
  return Scratch(*this, std::make_unique<Score>(*master));
}

void PotentialHandle::Release(std::unique_ptr<Score> score) {
  std::lock_guard<std::mutex> lock(spareLock);
  spares.push_back(std::move(score));
}

}  // namespace pairpot::python
