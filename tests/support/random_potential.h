// Potentials with random energies under chosen parameters, for comparing evaluation paths.
#pragma once

#include <memory>
#include <random>

#include "potential/energy.h"

namespace pairpot::testing {

struct Params {
  int atomType;
  bool directed;
  int chainDependent;
  int separationMin;
  int separationMax;
  double minDistance;
  double maxDistance;
  int nBins;
};

// A potential with random energies (about one value in 50 is +infinity) under the parameters;
// it sums up to one angstrom before maxDistance.
std::unique_ptr<Energy> RandomPotential(const Params& p, std::mt19937& rng);

}  // namespace pairpot::testing
