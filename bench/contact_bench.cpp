// Cost of the contact term beside the shipped default score and each of its terms, on one
// structure of the size of a CASP model (1hpv, 1,516 heavy atoms; or PAIRPOT_BENCH_MODEL).
// Compare the rows of one run: build/pairpot_bench --benchmark_filter=Term
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "contact/contact_atoms.h"
#include "score/score.h"
#include "score/score_term.h"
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

// Two copies of the model, the second moved by 1e-3 A: the contact terms keep the last
// structure's contacts, and alternating makes every evaluation measure them afresh.
struct TwoModels {
  std::unique_ptr<Chain> chains[2] = {Model(), Model()};
  TwoModels() {
    for (double& x : chains[1]->atomX) x += 1e-3;
  }
  Chain& operator[](size_t i) { return *chains[i % 2]; }
};

void BM_TermDefaultScore(benchmark::State& state) {
  TwoModels models;
  pairpot::Score score = pairpot::Score::Load(potentials + "default.score");
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(score.Evaluate(models[i++]).total);
}
BENCHMARK(BM_TermDefaultScore)->Unit(benchmark::kMillisecond);

void BM_Term(benchmark::State& state, const std::string& file) {
  TwoModels models;
  auto term = pairpot::LoadScoreTerm(potentials + file);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(term->Evaluate(models[i++], nullptr));
}
BENCHMARK_CAPTURE(BM_Term, all_idealgas, std::string("all-idealgas.pot"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Term, cb_directed_idealgas, std::string("cb-directed-idealgas.pot"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Term, contact, std::string("contact.term"))->Unit(benchmark::kMillisecond);

// The geometry alone: balls, overlapping neighbours from the grid, clipped faces.
void BM_TermContactGeometry(benchmark::State& state) {
  auto chain = Model();
  for (auto _ : state) {
    const pairpot::ContactAtoms atoms = pairpot::GatherContactAtoms(*chain);
    benchmark::DoNotOptimize(pairpot::ChainContacts(*chain, atoms, 4).size());
  }
}
BENCHMARK(BM_TermContactGeometry)->Unit(benchmark::kMillisecond);

}  // namespace
