// pairpot info: the text report of a potential file (parameters, signature, optional tables), a
// term file (kind, reference, counts, checksum) or a score combination (its terms and weights).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/commands.h"
#include "potential/energy.h"
#include "potential/score.h"
#include "potential/term_table.h"

namespace pairpot::cli {
namespace {

int TermInfo(const std::string& path) {
  const TermTable table = TermTable::Read(path);
  std::printf("# Term file \"%s\" (format version %d), checksum verified\n", path.c_str(),
              termFormatVersion);
  std::printf("# Name =\t %s\n# Kind =\t %s\n# Reference =\t %s\n", table.name.c_str(),
              TermKindName(table.kind), TermReferenceName(table.reference));
  std::printf("# Structures =\t %d\n# Residues =\t %lld\n# Bins =\t %d (%d cells)\n",
              table.structures, table.residues, table.bins, table.Cells());
  if (table.kind == TermKind::Burial) std::printf("# Radius =\t %g A\n", table.radius);
  std::printf("# Prior =\t %g\n", table.prior);
  return 0;
}

int ScoreInfo(const std::string& path) {
  const Score combination = Score::Load(path);
  std::printf("# Score combination \"%s\": %s\n", path.c_str(), combination.Name().c_str());
  for (size_t t = 0; t < combination.TermNames().size(); ++t)
    std::printf("# term %s\tweight %g\t%s\n", combination.TermNames()[t].c_str(),
                combination.Weights()[t], combination.TermFiles()[t].c_str());
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, int& status) {
  auto path = std::make_shared<std::string>();
  auto tables = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(
      "info",
      "Print a potential's parameters and signature (optionally its tables), a term file's "
      "parameters, or a score combination's terms");
  command
      ->add_option("potential", *path,
                   "Potential file (format version 17), term file (.term) or score "
                   "combination (.score)")
      ->required();
  command->add_flag("-t,--tables", *tables, "Also print the energy matrices of every bin");
  command->callback([path, tables, &status] {
    try {
      if (path->ends_with(".term")) {
        status = TermInfo(*path);
        return;
      }
      if (path->ends_with(".score")) {
        status = ScoreInfo(*path);
        return;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pairpot: error: %s\n", e.what());
      status = 1;
      return;
    }
    Energy potential(path->c_str());
    potential.PrintPotential(stdout, *tables ? 1 : 0);
    status = 0;
  });
}

}  // namespace pairpot::cli
