// Speed of the scoring pipeline: reading, residue building, potential loading, and Execute per
// kind with the cell-list engine against the straightforward loop. Run: build/pairpot_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "tests/support/reference_energy.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace {

// The two paths below are built from this string during static initialization, so it has to stay
// defined above them.
const std::string corpus = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/";
const std::string ubiquitin = corpus + "1ubq.pdb.gz";
const std::string transferase = corpus + "4JSV.pdb.gz";

// The chain borrows the characters of `path` as its file name, so the string must outlive the
// chain; the callers here pass the namespace-level constants. An unreadable file ends the whole
// run, which keeps a benchmark from timing an empty chain.
std::unique_ptr<Chain> Read(const std::string& path) {
  auto chain = std::make_unique<Chain>('*', path.c_str());
  if (!chain->ReadPDB()) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return chain;
}

// The residues of a chain, released before it.
struct Residues {
  // Members are initialized in declaration order and destroyed in reverse. With `list` declared
  // first, its initializer would dereference a chain pointer that has not been set yet.
  std::unique_ptr<Chain> chain;
  pairpot::ResidueList list;
  explicit Residues(std::unique_ptr<Chain> c) : chain(std::move(c)), list(*chain) {}
};

// A potential of the given kind with the ranges of the shipped defaults and random energies.
std::unique_ptr<Energy> Potential(int kind) {
  auto e = std::make_unique<Energy>();
  // The sign of `kind` carries direction and the rest the atom type: -4 becomes type 4 with
  // Directed true, while 0, 1 and 4 pass through undirected.
  e->AtomType = kind == -4 ? 4 : kind;
  e->Directed = kind < 0;
  e->ChainSeparationMin = kind == 1 ? 1 : 3;
  e->ChainSeparationMax = -1;
  e->ChainDependent = 0;
  e->MinDistance = 0.0;
  e->MaxDistance = kind == 1 ? 10.0 : 15.0;
  // Both choices give bins 0.5 wide: 10.0 / 20 for kind 1 and 15.0 / 30 for the others.
  e->NBins = kind == 1 ? 20 : 30;
  e->MaxApplicabilityDistance = e->MaxDistance;
  // The atom type and bin count shape the tables, so they are set before this call, and the fill
  // below needs the storage it creates.
  e->AllocateTables();
  // A fixed seed gives the same energies on every call for a kind, so BM_Execute and
  // BM_ExecuteReference score with identical tables.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const size_t n = e->TableValueCount();
  double* values = e->poten[0][0];  // one contiguous block
  for (size_t i = 0; i < n; ++i) values[i] = value(rng);
  return e;
}

// k copies of a chain, each translated 50 A further along x: cost should grow linearly in k.
std::unique_ptr<Chain> Copies(const Chain& source, int k) {
  auto chain = std::make_unique<Chain>('*', source.fileName);
  for (int copy = 0; copy < k; ++copy) {
    // Slots already filled by earlier copies, read before this copy adds its own. With a 100-slot
    // source, the residue starting at slot 7 starts at 207 in copy 2.
    const int atomBase = static_cast<int>(chain->atomX.size());
    for (int r = 0; r < source.residueCount; ++r) {
      chain->resOneLetter.push_back(source.resOneLetter[r]);
      chain->resChainId.push_back(source.resChainId[r]);
      chain->resModel.push_back(source.resModel[r]);
      chain->resNumber.push_back(source.resNumber[r]);
      chain->resName.push_back(source.resName[r]);
      chain->resInsertion.push_back(source.resInsertion[r]);
      chain->resFirstAtom.push_back(atomBase + source.resFirstAtom[r]);
      chain->resType.push_back(source.resType[r]);
    }
    for (size_t a = 0; a < source.atomX.size(); ++a) {
      chain->atomMissing.push_back(source.atomMissing[a]);
      // Copy 0 stays in place and copy 3 moves by 150; y and z are unchanged. Missing slots are
      // shifted as well, which keeps all atom arrays the same length.
      chain->atomX.push_back(source.atomX[a] + 50.0 * copy);
      chain->atomY.push_back(source.atomY[a]);
      chain->atomZ.push_back(source.atomZ[a]);
      chain->atomBFactor.push_back(source.atomBFactor[a]);
    }
  }
  // The arrays are filled directly rather than by ReadPDB, so the counts have to be set by hand to
  // match them.
  chain->residueCount = source.residueCount * k;
  chain->atomCount = static_cast<int>(chain->atomX.size());
  chain->modelCount = 1;
  return chain;
}

// Each iteration reads into a fresh chain, so its construction and release are part of the
// measured time.
void BM_ReadPDB(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    Chain chain('*', path.c_str());
    benchmark::DoNotOptimize(chain.ReadPDB());
  }
}
BENCHMARK_CAPTURE(BM_ReadPDB, 1ubq, ubiquitin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadPDB, 4JSV, transferase)->Unit(benchmark::kMillisecond);

// The chain is read once, outside the loop; the time covers building the residue list and
// releasing it.
void BM_MkRes(benchmark::State& state, const std::string& path) {
  auto chain = Read(path);
  for (auto _ : state) {
    const pairpot::ResidueList residues(*chain);
    benchmark::DoNotOptimize(residues.get());
  }
}
BENCHMARK_CAPTURE(BM_MkRes, 4JSV, transferase)->Unit(benchmark::kMillisecond);

void BM_LoadPotential(benchmark::State& state, int kind) {
  // The kind is part of the file name, so the two registered cases write different files, such as
  // pairpot_bench_1.pot and pairpot_bench_4.pot.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("pairpot_bench_" + std::to_string(kind) + ".pot"))
          .string();
  Potential(kind)->WritePotential(path.c_str());
  for (auto _ : state) {
    Energy e(path.c_str());
    benchmark::DoNotOptimize(e.poten);
  }
  // Must come before the removal, because file_size throws when the file is gone. Total bytes are
  // the file's size times the iterations, from which the library reports a rate.
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(BM_LoadPotential, all, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadPotential, cb, 4)->Unit(benchmark::kMicrosecond);

// Reading, residue building and potential setup stay outside the loop, leaving Execute alone in
// the timing.
void BM_Execute(benchmark::State& state, const std::string& path, int kind) {
  Residues residues(Read(path));
  auto e = Potential(kind);
  for (auto _ : state) benchmark::DoNotOptimize(e->Execute(residues.list.get()));
  state.counters["residues"] = residues.chain->residueCount;
}
// Same setup as BM_Execute with the plain loop in place of the engine, so dividing the two times
// for one case gives the speedup.
void BM_ExecuteReference(benchmark::State& state, const std::string& path, int kind) {
  Residues residues(Read(path));
  auto e = Potential(kind);
  for (auto _ : state)
    benchmark::DoNotOptimize(pairpot::testing::ReferenceResidueBinEnergy(
        *e, residues.list.get(), residues.chain->residueCount));
}
// Registers four kinds for one structure, engine and reference next to each other so their rows
// can be compared directly. The pasted names may start with a digit, as in 1ubq_ca, because the
// library turns them into strings rather than identifiers.
#define PAIRPOT_EXECUTE_CASES(name, path, unit)                                   \
  BENCHMARK_CAPTURE(BM_Execute, name##_ca, path, 0)->Unit(unit);                  \
  BENCHMARK_CAPTURE(BM_ExecuteReference, name##_ca, path, 0)->Unit(unit);         \
  BENCHMARK_CAPTURE(BM_Execute, name##_cb, path, 4)->Unit(unit);                  \
  BENCHMARK_CAPTURE(BM_ExecuteReference, name##_cb, path, 4)->Unit(unit);         \
  BENCHMARK_CAPTURE(BM_Execute, name##_cb_directed, path, -4)->Unit(unit);        \
  BENCHMARK_CAPTURE(BM_ExecuteReference, name##_cb_directed, path, -4)->Unit(unit); \
  BENCHMARK_CAPTURE(BM_Execute, name##_all, path, 1)->Unit(unit);                 \
  BENCHMARK_CAPTURE(BM_ExecuteReference, name##_all, path, 1)->Unit(unit);
PAIRPOT_EXECUTE_CASES(1ubq, ubiquitin, benchmark::kMicrosecond)
PAIRPOT_EXECUTE_CASES(4JSV, transferase, benchmark::kMillisecond)

// Linear scaling: k translated copies of 1ubq, all-atom and CB.
void BM_ExecuteCopies(benchmark::State& state, int kind) {
  // Read once per run of the benchmark; the k copies are assembled before timing starts.
  const auto source = Read(ubiquitin);
  Residues residues(Copies(*source, static_cast<int>(state.range(0))));
  auto e = Potential(kind);
  for (auto _ : state) benchmark::DoNotOptimize(e->Execute(residues.list.get()));
  // Hands k to the library as the N against which it fits the linear cost.
  state.SetComplexityN(state.range(0));
}
// The multiplier must be set before Range, which uses it to pick the values of k: 1, 4, 16 and 64.
BENCHMARK_CAPTURE(BM_ExecuteCopies, all, 1)
    ->RangeMultiplier(4)->Range(1, 64)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExecuteCopies, cb, 4)
    ->RangeMultiplier(4)->Range(1, 64)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main for the benchmark executable; the other bench sources just register their cases,
// and a second main would fail to link.
BENCHMARK_MAIN();
