// What the predicted lDDT costs `pairpot score` and `pairpot residues`: each model scored with the
// default score with and without its quality calibration, in one run, so the ratio is free of the
// machine's load. Two structures alternate, so no step reuses the previous model's contacts.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "batch/combination_scorer.h"
#include "batch/residue_profile.h"
#include "batch/structure_input.h"
#include "score/score.h"
#include "quality/quality_calibration.h"

namespace {

std::vector<std::string> Structures() {
  const std::string corpus = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/";
  return {corpus + "1fx2.pdb.gz", corpus + "1ubq.pdb.gz"};
}

std::shared_ptr<const pairpot::QualityCalibration> DefaultCalibration(benchmark::State& state) {
  pairpot::QualityCalibration calibration;
  if (!pairpot::LoadCalibrationBeside(pairpot::Score::Default(), calibration)) {
    state.SkipWithError("the default score has no quality calibration");
    return nullptr;
  }
  return std::make_shared<const pairpot::QualityCalibration>(calibration);
}

// A batch worker's step: read the file, score it, one row.
void BM_ScoreRow(benchmark::State& state, bool quality) {
  const auto calibration = quality ? DefaultCalibration(state) : nullptr;
  if (quality && !calibration) return;
  pairpot::CombinationScorer scorer(pairpot::Score::Default(), calibration);
  const std::vector<std::string> files = Structures();
  size_t next = 0;
  for (auto _ : state) {
    const auto rows = pairpot::ScoreInput(files[next++ % files.size()], {}, scorer);
    benchmark::DoNotOptimize(rows.front().quality);
  }
}
BENCHMARK_CAPTURE(BM_ScoreRow, no_quality, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreRow, quality, true)->Unit(benchmark::kMillisecond);

// `pairpot residues`: read, score residue by residue, window averages and, with quality, the
// predicted lDDT.
void BM_ResidueProfile(benchmark::State& state, bool quality) {
  const auto calibration = quality ? DefaultCalibration(state) : nullptr;
  if (quality && !calibration) return;
  pairpot::Score score = pairpot::Score::Default();
  const std::vector<std::string> files = Structures();
  size_t next = 0;
  for (auto _ : state) {
    const std::string& file = files[next++ % files.size()];
    pairpot::LoadedStructure loaded = pairpot::LoadStructure(file, {});
    const pairpot::ResidueProfile profile =
        pairpot::ProfileModel(file, loaded.models.front(), score, 9, calibration.get());
    benchmark::DoNotOptimize(profile.quality);
  }
}
BENCHMARK_CAPTURE(BM_ResidueProfile, no_quality, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResidueProfile, quality, true)->Unit(benchmark::kMillisecond);

}  // namespace
