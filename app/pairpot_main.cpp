// pairpot: the companion executable; one subcommand per job (score, residues, build, info, validate, merge).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"pairpot: knowledge-based pair potentials for protein structures"};
  app.set_version_flag("--version", std::string("pairpot ") + PAIRPOT_VERSION);
  app.require_subcommand(1);
  int status = 0;
  pairpot::cli::AddScoreCommand(app, status);
  pairpot::cli::AddResiduesCommand(app, status);
  pairpot::cli::AddBuildCommand(app, status);
  pairpot::cli::AddInfoCommand(app, status);
  pairpot::cli::AddValidateCommand(app, status);
  pairpot::cli::AddMergeCommand(app, status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);  // prints help, version or the error
    // Help and version are successes; every other parse failure is a bad command line.
    return code == 0 ? 0 : 2;
  }
  return status;
}
