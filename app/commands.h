// The subcommands of the pairpot companion executable.
#pragma once

namespace CLI {
class App;
}

namespace pairpot::cli {

// Each registers its subcommand on the application; the callback runs it and returns the
// exit status through the `status` it was given.
void AddBuildCommand(CLI::App& app, int& status);
void AddValidateCommand(CLI::App& app, int& status);
void AddScoreCommand(CLI::App& app, int& status);
void AddInfoCommand(CLI::App& app, int& status);
void AddResiduesCommand(CLI::App& app, int& status);
void AddProfileCommand(CLI::App& app, int& status);
void AddMergeCommand(CLI::App& app, int& status);
void AddReportCommand(CLI::App& app, int& status);
void AddLddtCommand(CLI::App& app, int& status);
void AddInterfaceCommand(CLI::App& app, int& status);

}  // namespace pairpot::cli
