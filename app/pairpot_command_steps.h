// Steps that the structure subcommands take alike, so that they fail with the same messages and
// exit statuses.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "batch/structure_input.h"

namespace CLI {
class App;
}

namespace pairpot {
class Score;
struct QualityCalibration;
}

namespace pairpot::cli {

// 0, or 2 after saying why, when one of `outputs` would replace a shipped potential and --force
// was not given.
int RefuseShippedOutputs(std::initializer_list<std::string> outputs, bool force);

// Reads `path` into `loaded`; false, after printing the loader's message, when it could not.
bool LoadOrReport(const std::string& path, const InputOptions& options, LoadedStructure& loaded);

// True when the score can score every model loaded; false, after saying which atoms are
// missing (status missing-atoms), when it cannot.
bool ScorableOrReport(const LoadedStructure& loaded, const Score& score);

// Runs `body`; an exception it throws becomes its message on standard error and exit status 1,
// or 2 for an output that could not be created (OutputCreationError): nothing was written.
int ReportingErrors(const std::function<int()>& body);

// The -p score of every scoring subcommand: a potential, a term file or a .score manifest;
// empty for the shipped default.
void AddScoreOption(CLI::App& command, std::string& potential);

// The -p score and the one structure of a single-structure subcommand.
void AddPotentialAndStructure(CLI::App& command, std::string& potential, std::string& structure);

// Loads the -p score (the default when empty) into `score`: 0, or 2 after saying why on
// standard error (a score that cannot be used is a fatal error before any input).
int LoadScoreOrReport(const std::string& potential, std::unique_ptr<Score>& score);

// --no-quality and --calibration FILE, for the subcommands that show a predicted lDDT;
// `withoutQuality` says what the output shows in its place.
void AddQualityOptions(CLI::App& command, bool& noQuality, std::string& calibration,
                       const std::string& withoutQuality = "quality column NA");

// The quality calibration beside the score (DIR/NAME.quality), or from `path` when one is given:
// 0 with `calibration` null when there is none beside the score, or 2 after saying why when the
// file cannot be read or was made for another score.
int LoadCalibrationOrReport(const Score& score, const std::string& path,
                            std::shared_ptr<const QualityCalibration>& calibration);

}  // namespace pairpot::cli
