// pairpot info: the text report of a potential file (parameters, signature, optional tables).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "potential/energy.h"

namespace pairpot::cli {

void AddInfoCommand(CLI::App& app, int& status) {
  auto path = std::make_shared<std::string>();
  auto tables = std::make_shared<bool>(false);
  CLI::App* command =
      app.add_subcommand("info", "Print a potential's parameters and signature, optionally its tables");
  command->add_option("potential", *path, "Potential file (format version 17)")->required();
  command->add_flag("-t,--tables", *tables, "Also print the energy matrices of every bin");
  command->callback([path, tables, &status] {
    Energy potential(path->c_str());
    potential.PrintPotential(stdout, *tables ? 1 : 0);
    status = 0;
  });
}

}  // namespace pairpot::cli
