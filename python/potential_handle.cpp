#include "python/potential_handle.h"

namespace pairpot::python {

PotentialHandle::Scratch PotentialHandle::Borrow() {
  {
    std::lock_guard<std::mutex> lock(spareLock);
    if (!spares.empty()) {
      std::unique_ptr<Energy> energy = std::move(spares.back());
      spares.pop_back();
      return Scratch(*this, std::move(energy));
    }
  }
  return Scratch(*this, std::make_unique<Energy>(*master));
}

void PotentialHandle::Release(std::unique_ptr<Energy> energy) {
  std::lock_guard<std::mutex> lock(spareLock);
  spares.push_back(std::move(energy));
}

}  // namespace pairpot::python
