// pairpot: the companion executable; one subcommand per job (score, residues, build, info, validate).
#include <CLI/CLI.hpp>

#include <cstdio>

#include "app/commands.h"
#include "batch/output_file.h"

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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);  // prints help, version or the error
    // Help and version are successes; every other parse failure is a bad command line.
    if (code != 0) return 2;
    return pairpot::FlushStandardOutput("pairpot") ? 0 : 1;
  }
  // Results written to a full disk or a failing device are lost: that is a failure too.
  // (A subcommand that failed has said why; its status stands.)
  if (status == 0 && !pairpot::FlushStandardOutput("pairpot")) return 1;
  return status;
}
