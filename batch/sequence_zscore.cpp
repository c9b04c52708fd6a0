/*
 * Scores a chain's own sequence and random shuffles of it on one fixed backbone and reports how
 * far apart they lie. Both public overloads reduce their input to parallel lists of pair
 * potentials and weights and hand them to Threaded, which does the work. The scorers are built
 * once per potential and reused for each sequence, so only the residue types change between
 * scores.
 */
#include "batch/sequence_zscore.h"

#include <memory>
#include <vector>

// The decoy and threading code lives with the validation benchmark.
#include "benchmark/validation_decoys.h"
#include "benchmark/validation_stats.h"
#include "benchmark/validation_threading.h"
#include "score/pair_term.h"
#include "score/score.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot {
namespace {

SequenceZScore Threaded(const Chain& chain, const std::vector<const Energy*>& potentials,
                        const std::vector<double>& weights, int shuffles, uint64_t seed) {
  std::vector<int> native = chain.resType;
  // Selenomethionine threads as the methionine it is scored as.
  for (int& type : native)
    if (type == selenomethionineType) type = methionineType;
  const std::unique_ptr<Chain> backbone = BackboneChain(chain, native);
  const ResidueList residues(*backbone);
  // Each scorer is given residues.get(), so the list and the backbone are declared first and are
  // destroyed after the scorers.
  std::vector<ThreadingScorer> threadings;
  for (const Energy* potential : potentials)
    threadings.emplace_back(*potential, residues.get(), residues.size());
  auto score = [&](const std::vector<int>& sequence) {
    // One pair term alone keeps its own total to the last bit.
    if (threadings.size() == 1 && weights[0] == 1.0) return threadings[0].Score(sequence);
    double total = 0.0;
    for (size_t t = 0; t < threadings.size(); ++t) total += weights[t] * threadings[t].Score(sequence);
    return total;
  };

  SequenceZScore result;
  result.shuffles = shuffles;
  result.native = score(native);
  DecoyRandom random(DecoySeed(seed, "profile/shuffle"));
  std::vector<double> shuffled;
  shuffled.reserve(shuffles);
  for (int s = 0; s < shuffles; ++s) {
    // Each shuffle starts from a copy of the native order while the generator runs on, so the
    // composition stays native and the draws are not repeated.
    std::vector<int> sequence = native;
    Shuffle(sequence, random);
    shuffled.push_back(score(sequence));
  }
  result.mean = Mean(shuffled);
  result.sd = SampleSd(shuffled);
  result.z = ZScore(result.native, shuffled);
  return result;
}

}  // namespace

SequenceZScore ShuffledSequenceZScore(const Chain& chain, const Energy& potential, int shuffles,
                                      uint64_t seed) {
  return Threaded(chain, {&potential}, {1.0}, shuffles, seed);
}

SequenceZScore ShuffledSequenceZScore(const Chain& chain, const Score& score, int shuffles,
                                      uint64_t seed) {
  std::vector<const Energy*> potentials;
  std::vector<double> weights;
  for (size_t t = 0; t < score.TermCount(); ++t) {
    // The weight is read at the term's own index, not at its place among the pair terms: pair,
    // torsion, pair with weights 1, 0.5, 2 gives 1 and 2.
    if (const auto* pair = dynamic_cast<const PairTerm*>(&score.Term(t))) {
      potentials.push_back(&pair->Potential());
      weights.push_back(score.Weights()[t]);
    }
  }
  return Threaded(chain, potentials, weights, shuffles, seed);
}

bool PairTermsOnly(const Score& score) {
  for (size_t t = 0; t < score.TermCount(); ++t)
    if (!dynamic_cast<const PairTerm*>(&score.Term(t))) return false;
  // Also reached for a score without terms.
  return true;
}

}  // namespace pairpot
