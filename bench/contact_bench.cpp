// Cost of the contact term beside the shipped default score and each of its terms, on one
// structure of the size of a CASP model (1hpv, 1,516 heavy atoms; or PAIRPOT_BENCH_MODEL).
// Compare the rows of one run: build/pairpot_bench --benchmark_filter=Term
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "potential/contact_atoms.h"
#include "potential/score.h"
#include "potential/score_term.h"
#include "structure/chain.h"

namespace {

const std::string potentials = std::string(PAIRPOT_SOURCE_DIR) + "/potentials/";

std::string ModelPath() {
  const char* given = std::getenv("PAIRPOT_BENCH_MODEL");
  return given ? given : std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1hpv.pdb.gz";
}

std::unique_ptr<Chain> Model() {
  static const std::string path = ModelPath();
  auto chain = std::make_unique<Chain>('*', path.c_str());
  chain->remarks = nullptr;
  if (!chain->ReadPDB()) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return chain;
}

void BM_TermDefaultScore(benchmark::State& state) {
  auto chain = Model();
  pairpot::Score score = pairpot::Score::Load(potentials + "default.score");
  for (auto _ : state) benchmark::DoNotOptimize(score.Evaluate(*chain).total);
}
BENCHMARK(BM_TermDefaultScore)->Unit(benchmark::kMillisecond);

void BM_Term(benchmark::State& state, const std::string& file) {
  auto chain = Model();
  auto term = pairpot::LoadScoreTerm(potentials + file);
  for (auto _ : state) benchmark::DoNotOptimize(term->Evaluate(*chain, nullptr));
}
BENCHMARK_CAPTURE(BM_Term, all_idealgas, std::string("all-idealgas.pot"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Term, cb_directed_idealgas, std::string("cb-directed-idealgas.pot"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Term, contact, std::string("contact.term"))->Unit(benchmark::kMillisecond);

// The geometry alone: balls, candidate pairs through the pair engine, clipped faces.
void BM_TermContactGeometry(benchmark::State& state) {
  auto chain = Model();
  for (auto _ : state) {
    const pairpot::ContactAtoms atoms = pairpot::GatherContactAtoms(*chain);
    benchmark::DoNotOptimize(pairpot::ChainContacts(*chain, atoms, 4).size());
  }
}
BENCHMARK(BM_TermContactGeometry)->Unit(benchmark::kMillisecond);

}  // namespace
