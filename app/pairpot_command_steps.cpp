/*
 * Holds the steps that subcommands share: declaring the common options, loading the score, its
 * calibration and the structures, and turning failures into one line on standard error. The option
 * functions bind the caller's variables, which must live until parsing is done; the loaders then
 * take those values. Steps that return an int give 0 to go on or the exit status to end with,
 * while those that return a bool have already printed the reason when it is false.
 */
#include "app/pairpot_command_steps.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "batch/combination_scorer.h"
#include "batch/output_guard.h"
#include "score/score.h"
#include "quality/quality_calibration.h"
#include "structure/output_file.h"

namespace pairpot::cli {

// Stops at the first path inside the shipped potentials, so one message is printed even if several
// are.
int RefuseShippedOutputs(std::initializer_list<std::string> outputs, bool force) {
  if (force) return 0;
  for (const std::string& path : outputs) {
    if (InsideShippedPotentials(path)) {
      std::fprintf(stderr, "pairpot: error: %s\n", ShippedPotentialsMessage(path).c_str());
      return 2;
    }
  }
  return 0;
}

// The result is assigned before it is tested, so after false the caller can still read its status
// and message.
bool LoadOrReport(const std::string& path, const InputOptions& options, LoadedStructure& loaded) {
  loaded = LoadStructure(path, options);
  if (loaded.ok()) return true;
  std::fprintf(stderr, "pairpot: error: %s (%s)\n", loaded.message.c_str(), loaded.status.c_str());
  return false;
}

// Every model must have the atoms the score needs; the first that lacks some refuses the whole
// structure.
bool ScorableOrReport(const LoadedStructure& loaded, const Score& score) {
  for (const StructureModel& model : loaded.models) {
    const std::string missing = score.MissingAtoms(*model.chain);
    if (missing.empty()) continue;
    std::fprintf(stderr, "pairpot: error: %s: %s (missing-atoms)\n", loaded.path->c_str(),
                 missing.c_str());
    return false;
  }
  return true;
}

int ReportingErrors(const std::function<int()>& body) {
  try {
    return body();
  } catch (const OutputCreationError& e) {
    // Nothing was written: as fatal as a bad option.
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 1;
  }
}

void AddScoreOption(CLI::App& command, std::string& potential) {
  command.add_option("-p,--potential", potential,
                     "Score to use: a potential file (format version 17), a term file or a score "
                     "combination (.score). Default: default.score of the installed or built "
                     "pairpot (beside the executable, then $PAIRPOT_DATA), the weighted terms of "
                     "docs/potentials.md; fast.score beside it is a lean score (directed C-beta "
                     "and contact terms, no all-atom term) at about half the default's cost");
}

// On failure score keeps what it held, because it is assigned only after loading has succeeded.
int LoadScoreOrReport(const std::string& potential, std::unique_ptr<Score>& score) {
  try {
    score = std::make_unique<Score>(LoadScoreArgument(potential));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  }
}

// A calibration named by path must load and match the score, or the status is 2. Without a path,
// finding none beside the score is no error: the status is 0 and the pointer null, which callers
// must test before use.
int LoadCalibrationOrReport(const Score& score, const std::string& path,
                            std::shared_ptr<const QualityCalibration>& calibration) {
  try {
    QualityCalibration loaded;
    if (!path.empty()) {
      loaded = QualityCalibration::Read(path);
      loaded.RequireScore(score, path);
    } else if (!LoadCalibrationBeside(score, loaded)) {
      calibration = nullptr;
      return 0;
    }
    calibration = std::make_shared<const QualityCalibration>(std::move(loaded));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  }
}

// The two options exclude each other, so giving both is a parse error.
void AddQualityOptions(CLI::App& command, bool& noQuality, std::string& calibration,
                       const std::string& withoutQuality) {
  CLI::Option* off = command.add_flag(
      "--no-quality", noQuality,
      "Leave the predicted lDDT out (" + withoutQuality + "): a little faster, energies unchanged");
  command
      .add_option("--calibration", calibration,
                  "Quality calibration to predict lDDT with (default: NAME.quality beside the "
                  "score NAME.score, when there is one)")
      ->excludes(off);
}

void AddPotentialAndStructure(CLI::App& command, std::string& potential, std::string& structure) {
  AddScoreOption(command, potential);
  command.add_option("structure", structure,
                     "Structure file, PDB or mmCIF, plain or gzip; - for standard input")
      ->required();
}

}  // namespace pairpot::cli
