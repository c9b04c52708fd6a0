// Decoys for judging a potential: shuffled sequences on a fixed backbone and coordinates with
// Gaussian noise, drawn from a seeded generator so that a seed always gives the same decoys.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

class Chain;
class Residue;

namespace pairpot {

// Draws built from raw std::mt19937_64 output by transforms written here: the standard
// distributions are implementation-defined, and a benchmark must give the same decoys with every
// standard library.
class DecoyRandom {
 public:
  explicit DecoyRandom(uint64_t seed) : engine(seed) {}

  uint64_t Bits() { return engine(); }
  // Uniform in [0, bound), bound >= 1, without the bias of a bare modulo.
  uint64_t Below(uint64_t bound);
  // Standard normal by Box-Muller; the second value of each pair is kept for the next call.
  double Gaussian();

 private:
  std::mt19937_64 engine;
  bool hasSpare = false;
  double spare = 0.0;
};

// The seed of one structure's decoys: the run's seed mixed with a label (the structure's file
// name), so a structure gets the same decoys whichever fold, kind or subset it is scored in.
uint64_t DecoySeed(uint64_t seed, std::string_view label);

// Fisher-Yates, with DecoyRandom::Below as the bounded draw.
void Shuffle(std::vector<int>& values, DecoyRandom& random);

// The residues of the first model only, as the potential builder counts a structure.
std::unique_ptr<Chain> FirstModel(const Chain& chain);

// The chain's backbone (N, CA, C, O of every residue, as read) carrying the residue types
// `types`, one per residue; every other slot is an absent atom, so C-betas are all placed from
// the backbone and a sequence decoy differs from its native in the residue types alone.
std::unique_ptr<Chain> BackboneChain(const Chain& chain, const std::vector<int>& types);

// A copy of the chain with independent Gaussian noise of standard deviation `sigma` (in A)
// added to each coordinate (x, y and z) of every atom the file supplied.
std::unique_ptr<Chain> NoisyChain(const Chain& chain, double sigma, DecoyRandom& random);

}  // namespace pairpot
