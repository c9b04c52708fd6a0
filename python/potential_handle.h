// One loaded potential shared by every Python object that scores with it: the potential itself,
// never evaluated, and spare copies to evaluate with, since an evaluation lives in its potential.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "potential/energy.h"

namespace pairpot::python {

class PotentialHandle {
 public:
  explicit PotentialHandle(std::unique_ptr<Energy> potential) : master(std::move(potential)) {}

  // Parameters, tables and signature; scoring never touches it.
  Energy& Master() { return *master; }
  const Energy& Master() const { return *master; }

  // A copy of the potential for one thread's evaluations, back to the spares when released.
  class Scratch {
   public:
    Scratch(PotentialHandle& owner, std::unique_ptr<Energy> energy)
        : owner(&owner), energy(std::move(energy)) {}
    Scratch(Scratch&&) = default;
    ~Scratch() {
      if (energy) owner->Release(std::move(energy));
    }
    Energy& operator*() const { return *energy; }

   private:
    PotentialHandle* owner;
    std::unique_ptr<Energy> energy;
  };
  Scratch Borrow();

 private:
  void Release(std::unique_ptr<Energy> energy);

  std::unique_ptr<Energy> master;
  std::mutex spareLock;
  std::vector<std::unique_ptr<Energy>> spares;
};

}  // namespace pairpot::python
