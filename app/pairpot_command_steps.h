// Steps that the structure subcommands take alike, so that they fail with the same messages and
// exit statuses.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "batch/structure_input.h"

class Energy;

namespace CLI {
class App;
}

namespace pairpot::cli {

// 0, or 2 after saying why, when one of `outputs` would replace a shipped potential and --force
// was not given.
int RefuseShippedOutputs(std::initializer_list<std::string> outputs, bool force);

// Reads `path` into `loaded`; false, after printing the loader's message, when it could not.
bool LoadOrReport(const std::string& path, const InputOptions& options, LoadedStructure& loaded);

// True when the potential can score every model loaded; false, after saying which atoms are
// missing (status missing-atoms), when it cannot.
bool ScorableOrReport(const LoadedStructure& loaded, const Energy& potential);

// Runs `body`; an exception it throws becomes its message on standard error and exit status 1.
int ReportingErrors(const std::function<int()>& body);

// The -p potential and the one structure of a single-structure subcommand.
void AddPotentialAndStructure(CLI::App& command, std::string& potential, std::string& structure);

}  // namespace pairpot::cli
