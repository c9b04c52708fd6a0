#include "tests/support/random_potential.h"

#include <cmath>
#include <cstdint>

namespace pairpot::testing {

std::unique_ptr<Energy> RandomPotential(const Params& p, std::mt19937& rng) {
  auto e = std::make_unique<Energy>();
  e->AtomType = p.atomType;
  e->Directed = p.directed;
  e->ChainDependent = p.chainDependent;
  e->ChainSeparationMin = p.separationMin;
  e->ChainSeparationMax = p.separationMax;
  e->MinDistance = p.minDistance;
  e->MaxDistance = p.maxDistance;
  e->NBins = p.nBins;
  e->MaxApplicabilityDistance = p.maxDistance - 1.0;
  e->AllocateTables();
  // A cheap hash of the cell index rather than a random draw per value: the all-atom directed
  // tables hold tens of millions of values.
  const uint64_t salt = rng();
  const size_t count = e->TableValueCount();
  double* values = count > 0 ? e->poten[0][0] : nullptr;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t h = (i + salt) * 0x9E3779B97F4A7C15ULL;
    values[i] = (h >> 58) == 0 ? INFINITY : static_cast<double>(h >> 11) / 2251799813685248.0 - 2.0;
  }
  return e;
}

}  // namespace pairpot::testing
