// Speed of batch scoring per file, next to its floor: inflating the file with zlib as zcat does.
// The lean path (ScoreChain straight from the chain's arrays) against the residue objects, with
// the shipped potentials, on a CASP-size structure (1fx2: 240 residues, 1,900 atoms).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/structure_score.h"
#include "pairs/pair_engine.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/residue_list.h"
#include "structure/whole_text.h"

namespace {

const std::string casp = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1fx2.pdb.gz";
std::string Potential(const char* name) {
  return std::string(PAIRPOT_SOURCE_DIR) + "/potentials/" + name;
}

void BM_InflateZlib(benchmark::State& state) {
  std::vector<char> out(1 << 16);
  for (auto _ : state) {
    gzFile in = gzopen(casp.c_str(), "r");
    gzbuffer(in, 256 * 1024);
    size_t total = 0;
    for (int n; (n = gzread(in, out.data(), static_cast<unsigned>(out.size()))) > 0;) total += n;
    gzclose(in);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMicrosecond);

void BM_InflateWhole(benchmark::State& state) {
  std::vector<char> text;
  for (auto _ : state) benchmark::DoNotOptimize(pairpot::ReadWholeText(casp.c_str(), text));
}
BENCHMARK(BM_InflateWhole)->Unit(benchmark::kMicrosecond);

void BM_ReadCaspSize(benchmark::State& state) {
  for (auto _ : state) {
    Chain chain('*', casp.c_str());
    benchmark::DoNotOptimize(chain.ReadPDB());
  }
}
BENCHMARK(BM_ReadCaspSize)->Unit(benchmark::kMicrosecond);

// Reading and scoring one file, as a batch worker does; lean or through residue objects.
void BM_ReadAndScore(benchmark::State& state, const char* potential, bool lean) {
  Energy energy(Potential(potential).c_str());
  for (auto _ : state) {
    Chain chain('*', casp.c_str());
    chain.remarks = nullptr;
    chain.ReadPDB();
    if (lean) {
      benchmark::DoNotOptimize(pairpot::ScoreChain(chain, energy, false).energy);
    } else {
      const pairpot::ResidueList residues(chain);
      benchmark::DoNotOptimize(energy.Execute(residues.get()));
    }
  }
}
BENCHMARK_CAPTURE(BM_ReadAndScore, cb_lean, "cb.pot", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadAndScore, cb_objects, "cb.pot", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadAndScore, all_lean, "all.pot", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadAndScore, all_objects, "all.pot", false)->Unit(benchmark::kMicrosecond);

// Scoring alone, the chain read once.
void BM_Score(benchmark::State& state, const char* potential, bool lean) {
  Energy energy(Potential(potential).c_str());
  Chain chain('*', casp.c_str());
  chain.remarks = nullptr;
  chain.ReadPDB();
  for (auto _ : state) {
    if (lean) {
      benchmark::DoNotOptimize(pairpot::ScoreChain(chain, energy, false).energy);
    } else {
      const pairpot::ResidueList residues(chain);
      benchmark::DoNotOptimize(energy.Execute(residues.get()));
    }
  }
}
BENCHMARK_CAPTURE(BM_Score, cb_lean, "cb.pot", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Score, cb_objects, "cb.pot", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Score, all_lean, "all.pot", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Score, all_objects, "all.pot", false)->Unit(benchmark::kMicrosecond);

}  // namespace

// The all-atom score taken apart: building the engine (atoms gathered, cell list), the walk alone
// (pairs found and binned, nothing looked up), and the walk with its table credits.
namespace walk_parts {

struct Loaded {
  Energy energy{Potential("all.pot").c_str()};
  Chain chain{'*', casp.c_str()};
  Loaded() {
    chain.remarks = nullptr;
    chain.ReadPDB();
  }
};

void BM_AllAtomEngine(benchmark::State& state) {
  Loaded loaded;
  const auto rules = pairpot::PairRules::Of(loaded.energy);
  for (auto _ : state) {
    pairpot::PairEngine engine(rules, loaded.chain);
    benchmark::DoNotOptimize(engine.TakingPartAtomCount());
  }
}
BENCHMARK(BM_AllAtomEngine)->Unit(benchmark::kMicrosecond);

void BM_AllAtomWalk(benchmark::State& state) {
  Loaded loaded;
  const pairpot::PairEngine engine(pairpot::PairRules::Of(loaded.energy), loaded.chain);
  for (auto _ : state) {
    long long sum = 0;
    engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) { sum += pair.bin + pair.forward; });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AllAtomWalk)->Unit(benchmark::kMicrosecond);

void BM_AllAtomCredits(benchmark::State& state) {
  Loaded loaded;
  for (auto _ : state) benchmark::DoNotOptimize(loaded.energy.ExecuteChain(loaded.chain));
}
BENCHMARK(BM_AllAtomCredits)->Unit(benchmark::kMicrosecond);

}  // namespace walk_parts

// The credit step taken apart: the table reads alone (summed, nothing stored), and the
// per-residue sums alone (a constant added, no table).
namespace credit_parts {

void BM_AllAtomTableReads(benchmark::State& state) {
  walk_parts::Loaded loaded;
  const pairpot::PairEngine engine(pairpot::PairRules::Of(loaded.energy), loaded.chain);
  const Energy& e = loaded.energy;
  const size_t bins = e.NBins, row = static_cast<size_t>(e.NTypes) * bins;
  const double* table = e.TableValues();
  for (auto _ : state) {
    double sum = 0;
    engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
      sum += table[pair.type * row + pair.partnerType * bins + pair.bin];
      sum += table[pair.partnerType * row + pair.type * bins + pair.bin];
    });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_AllAtomTableReads)->Unit(benchmark::kMicrosecond);

void BM_AllAtomResidueSums(benchmark::State& state) {
  walk_parts::Loaded loaded;
  const pairpot::PairEngine engine(pairpot::PairRules::Of(loaded.energy), loaded.chain);
  const size_t bins = loaded.energy.NBins;
  std::vector<double> sums(bins * loaded.chain.residueCount);
  for (auto _ : state) {
    engine.ForEachAtomPair([&](const pairpot::AtomPair& pair) {
      sums[pair.residue * bins + pair.bin] += 1.0;
      sums[pair.partner * bins + pair.bin] += 1.0;
    });
    benchmark::DoNotOptimize(sums.data());
  }
}
BENCHMARK(BM_AllAtomResidueSums)->Unit(benchmark::kMicrosecond);

}  // namespace credit_parts
