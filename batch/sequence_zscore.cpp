#include "batch/sequence_zscore.h"

#include <memory>
#include <vector>

// The decoy and threading code lives with the validation benchmark.
#include "benchmark/validation_decoys.h"
#include "benchmark/validation_stats.h"
#include "benchmark/validation_threading.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot {

SequenceZScore ShuffledSequenceZScore(const Chain& chain, const Energy& potential, int shuffles,
                                      uint64_t seed) {
  std::vector<int> native = chain.resType;
  // Selenomethionine threads as the methionine it is scored as.
  for (int& type : native)
    if (type == selenomethionineType) type = methionineType;
  const std::unique_ptr<Chain> backbone = BackboneChain(chain, native);
  const ResidueList residues(*backbone);
  ThreadingScorer threading(potential, residues.get(), residues.size());

  SequenceZScore result;
  result.shuffles = shuffles;
  result.native = threading.Score(native);
  DecoyRandom random(DecoySeed(seed, "profile/shuffle"));
  std::vector<double> shuffled;
  shuffled.reserve(shuffles);
  for (int s = 0; s < shuffles; ++s) {
    std::vector<int> sequence = native;
    Shuffle(sequence, random);
    shuffled.push_back(threading.Score(sequence));
  }
  result.mean = Mean(shuffled);
  result.sd = SampleSd(shuffled);
  result.z = ZScore(result.native, shuffled);
  return result;
}

}  // namespace pairpot
