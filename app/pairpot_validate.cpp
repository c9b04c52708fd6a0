// Placeholder until the validation subcommand lands.
#include <CLI/CLI.hpp>

#include "app/commands.h"

namespace pairpot::cli {
void AddValidateCommand(CLI::App&, int&) {}
}  // namespace pairpot::cli
