// pairpot residues: where a structure's energy comes from, one TSV row per residue.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace pairpot::cli {
namespace {

struct ResiduesArguments {
  std::string potential;
  std::string structure;
  bool quiet = false;
};

int RunResidues(const ResiduesArguments& args) {
  Chain chain('*', args.structure.c_str());
  if (args.quiet) chain.remarks = nullptr;
  if (chain.ReadPDB() == 0) {
    fprintf(stderr, "pairpot: error: cannot read structure %s\n", args.structure.c_str());
    return 1;
  }
  Energy potential(args.potential.c_str());
  const ResidueList residues(chain);
  const double total = potential.Execute(residues.get());

  // Each residue's share of the total: its own bins over the range the total adds. With an even
  // chain rule a pair is credited to both residues, so the shares add up to the total.
  int first = 0, end = 0;
  potential.TotalBinRange(first, end);
  printf("model\tchain\tnumber\tname\tenergy\n");
  for (int r = 0; r < chain.residueCount; ++r) {
    double share = 0.0;
    for (int bin = first; bin < end; ++bin)
      share += CountedEnergy(potential.ResidueBinEnergy[r][bin]);
    const Residue& residue = *residues[r];
    const std::string number = std::to_string(residue.number) +
                               (residue.insertion == ' ' ? "" : std::string(1, residue.insertion));
    printf("%d\t%c\t%s\t%s\t%g\n", residue.model + 1, residue.chainId, number.c_str(), residue.name,
           share);
  }
  printf("total\t\t\t\t%g\n", total);
  return 0;
}

}  // namespace

void AddResiduesCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ResiduesArguments>();
  CLI::App* command = app.add_subcommand(
      "residues", "Per-residue energies of one structure under a potential (TSV on stdout)");
  command->add_option("-p,--potential", args->potential, "Potential file (format version 17)")
      ->required();
  command->add_option("structure", args->structure, "PDB file, plain or gzip")->required();
  command->add_flag("-q,--quiet", args->quiet,
                    "Silence the PDB reader's remarks on incomplete residues and unknown records");
  command->callback([args, &status] { status = RunResidues(*args); });
}

}  // namespace pairpot::cli
