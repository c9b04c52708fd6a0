// pairpot residues: where a structure's energy comes from, one TSV row per residue.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/output_file.h"
#include "batch/residue_profile.h"
#include "batch/row_writer.h"
#include "potential/energy.h"

namespace pairpot::cli {
namespace {

struct ResiduesArguments {
  std::string potential;
  std::string structure;
  InputFlags input;
  int window = 9;
  std::string output = "-";
  bool force = false;
  bool quiet = false;
};

std::string Character(char c) {
  return c == ' ' ? std::string() : std::string(1, c);
}

int RunResidues(const ResiduesArguments& args) {
  if (const int refused = RefuseShippedOutputs({args.output}, args.force)) return refused;
  LoadedStructure loaded;
  if (!LoadOrReport(args.structure, args.input.Options(), loaded)) return 1;
  Energy potential(args.potential.c_str());
  if (!ScorableOrReport(loaded, potential)) return 1;
  return ReportingErrors([&] {
    OutputFile output(args.output);
    std::FILE* out = output.stream();
    std::fputs("model\tchain\tnumber\tinsertion\tname\tindex\tenergy\twindow_average\n", out);
    for (StructureModel& model : loaded.models) {
      const ResidueProfile profile = ProfileModel(args.structure, model, potential, args.window);
      const std::string modelText = model.model > 0 ? std::to_string(model.model) : "";
      for (const ResidueEntry& r : profile.residues) {
        std::fprintf(out, "%s\t%s\t%d\t%s\t%s\t%d\t%s\t%s\n", modelText.c_str(),
                     TsvField(Character(r.chain)).c_str(), r.number,
                     TsvField(Character(r.insertion)).c_str(), r.name.c_str(), r.index,
                     ExactNumber(r.energy).c_str(), ExactNumber(r.window).c_str());
      }
      // The total is not a residue: it goes beside the table, not into it.
      if (!args.quiet)
        std::fprintf(stderr, "pairpot: %s%s: total %s over %zu residues\n", args.structure.c_str(),
                     model.model > 0 ? (" model " + modelText).c_str() : "",
                     ExactNumber(profile.total).c_str(), profile.residues.size());
    }
    output.Commit();
    return 0;
  });
}

}  // namespace

void AddResiduesCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ResiduesArguments>();
  CLI::App* command = app.add_subcommand(
      "residues",
      "Each residue's share of a structure's energy, with a window average (TSV; the total goes "
      "to standard error)");
  AddPotentialAndStructure(*command, args->potential, args->structure);
  AddInputFlags(*command, args->input);
  command
      ->add_option("-w,--window", args->window,
                   "Residues averaged around each residue, within a chain segment (default: 9)")
      ->check(CLI::Range(1, 1000));
  command->add_option("-o,--output", args->output,
                      "Write the table here (default: standard output)");
  command->add_flag("--force", args->force, "Allow -o to write inside potentials/");
  command->add_flag("-q,--quiet", args->quiet, "Print nothing on standard error but errors");
  command->callback([args, &status] { status = RunResidues(*args); });
}

}  // namespace pairpot::cli
