// How a structure's sequence scores on its own backbone against shuffles of that sequence: a
// native-like structure prefers its own sequence, so its z-score is well below zero.
#pragma once

#include <cstdint>

class Chain;
class Energy;

namespace pairpot {

class Score;

struct SequenceZScore {
  double native = 0.0;  // the native sequence threaded on the backbone
  double mean = 0.0;    // of the shuffled sequences
  double sd = 0.0;
  double z = 0.0;  // (native - mean) / sd; not a number with fewer than two shuffles
  int shuffles = 0;
};

// The same seed, structure and potential always give the same shuffles and z-score.
SequenceZScore ShuffledSequenceZScore(const Chain& chain, const Energy& potential, int shuffles,
                                      uint64_t seed);
// The same for a score: the weighted sum of its pair terms threaded on the backbone. Terms of
// other kinds are left out (PairTermsOnly tells whether there are any).
SequenceZScore ShuffledSequenceZScore(const Chain& chain, const Score& score, int shuffles,
                                      uint64_t seed);
bool PairTermsOnly(const Score& score);

}  // namespace pairpot
