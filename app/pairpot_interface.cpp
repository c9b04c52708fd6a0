// pairpot interface: each interface of a complex scored on its own (the part of every term across
// it, its contact area and residues), and with --reference its fnat, iRMSD, LRMSD and DockQ.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/input_list.h"
#include "batch/interface_input.h"
#include "batch/interface_row_text.h"
#include "batch/provenance.h"
#include "score/score.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// The parsed command line. The initial values are what RunInterface sees when an option is absent;
// an empty sides, reference, mapping or residuesOutput means it was not given.
struct InterfaceArguments {
  std::string potential;
  std::vector<std::string> inputs;
  std::string filesFrom;
  InputFlags input;
  std::string sides;
  std::string reference;
  std::string mapping;
  std::string format = "tsv";
  std::string output = "-";
  std::string residuesOutput;
  bool force = false;
  bool noHeader = false;
  bool quiet = false;
};

// Does the whole job and returns the exit status. Arguments, score and reference are settled
// first, and a failure there returns 2 before any output is opened. The rows are then computed and
// written one input at a time, so results are not gathered in memory over the whole list.
int RunInterface(const InterfaceArguments& args) {
  if (args.inputs.empty() && args.filesFrom.empty()) {
    std::fprintf(stderr, "pairpot: error: no input: give structures, @lists or --files-from\n");
    return 2;
  }
  if (const int refused = RefuseShippedOutputs({args.output, args.residuesOutput}, args.force))
    return refused;
  InterfaceRequest request;
  std::unique_ptr<InputList> inputs;
  try {
    if (!args.sides.empty()) request.sides = ParseInterfaceSides(args.sides);
    if (!args.mapping.empty()) request.mapping = ParseChainMapping(args.mapping);
    // A mapping pairs model chains with reference chains, so it means nothing alone. Throwing here
    // sends the message through the same handler as the parse errors, with status 2.
    if (!args.mapping.empty() && args.reference.empty())
      throw std::invalid_argument("--mapping needs --reference");
    inputs = std::make_unique<InputList>(args.inputs, args.filesFrom);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  }
  std::unique_ptr<Score> score;
  if (const int unloaded = LoadScoreOrReport(args.potential, score)) return unloaded;
  // The reference is read once, its first model, all its chains.
  LoadedStructure native;
  if (!args.reference.empty()) {
    // The reference keeps --label-ids and --reader-remarks from the command line, while --chain
    // and --models are overridden, since those choose among the inputs' chains and models.
    InputOptions nativeOptions = args.input.Options();
    nativeOptions.chains.clear();
    nativeOptions.models = ModelChoice::First;
    if (!LoadOrReport(args.reference, nativeOptions, native)) return 2;
    // A bare pointer into `native`, which owns the chain. That is why `native` is declared outside
    // this block: it has to live until the last input is scored.
    request.native = native.models.front().chain.get();
  }
  // Header, TSV lines and JSON rows are all given this one value, so that the columns of the rows
  // agree with those of the header.
  const bool reference = request.native != nullptr;
  const bool json = args.format == "json", jsonLines = args.format == "jsonl";
  const InputOptions options = args.input.Options();
  const std::vector<std::string> termNames = score->TermNames();
  return ReportingErrors([&] {
    // Opened inside ReportingErrors, so that an output that cannot be created gives status 2 and
    // any other exception 1.
    OutputFile output(args.output);
    std::FILE* out = output.stream();
    std::unique_ptr<OutputFile> residues;
    if (!args.residuesOutput.empty()) {
      residues = std::make_unique<OutputFile>(args.residuesOutput);
      if (!args.noHeader) std::fputs(InterfaceResiduesHeader(termNames).c_str(), residues->stream());
    }
    // JSON and JSON lines get no provenance comments, because a line starting with # would make
    // them unparsable.
    if (!args.noHeader && !json && !jsonLines)
      std::fputs((ProvenanceComments(ProvenanceOf(*score)) +
                  InterfaceTsvHeader(termNames, reference))
                     .c_str(),
                 out);
    // The array is written by hand around the rows, so each can go out as soon as it is scored.
    // Two rows give "[", newline, row, comma, newline, row, newline, "]"; no rows give "[]".
    if (json) std::fputs("[", out);
    bool first = true;
    int status = 0;
    InputEntry entry;
    while (inputs->Next(entry)) {
      std::vector<InterfaceRow> rows;
      if (entry.status.empty()) {
        rows = InterfaceInput(entry.path, options, *score, request);
      } else {
        // An entry that arrives with a status has already failed, so it is not scored. It becomes
        // a row with that status and message, which keeps the input visible in the output.
        rows.emplace_back();
        rows.back().file = entry.path;
        rows.back().status = entry.status;
        rows.back().message = entry.message;
      }
      for (const InterfaceRow& row : rows) {
        if (!row.ok()) {
          // A failed row sets the exit status for good but does not stop the loop; later inputs
          // are still scored, and the outputs are still committed.
          status = 1;
          if (!args.quiet) std::fprintf(stderr, "pairpot: error: %s\n", row.message.c_str());
        }
        if (json || jsonLines) {
          // An indent of -1 keeps the object on one line, as jsonl requires. The replace handler
          // substitutes bytes that are not valid UTF-8, as a file name may hold, where the default
          // handler would throw and end the run.
          const std::string text = InterfaceJson(row, termNames, reference)
                                       .dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::replace);
          if (json) std::fputs(first ? "\n" : ",\n", out);
          std::fputs(text.c_str(), out);
          if (jsonLines) std::fputs("\n", out);
          first = false;
        } else {
          std::fputs(InterfaceTsvLine(row, termNames.size(), reference).c_str(), out);
        }
        // The residue table is TSV whatever --format says of the main output.
        if (residues) std::fputs(InterfaceResiduesLines(row, termNames.size()).c_str(), residues->stream());
      }
    }
    if (json) std::fputs(first ? "]\n" : "\n]\n", out);
    // Reached only when the loop ended without an exception. The residue table goes first, so if
    // its Commit throws, the main output is not committed either.
    if (residues) residues->Commit();
    output.Commit();
    return status;
  });
}

}  // namespace

// Registers the subcommand and its options. They are bound to fields of `args`, and the callback's
// copy of the shared pointer keeps that object alive after this function returns.
void AddInterfaceCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<InterfaceArguments>();
  CLI::App* command = app.add_subcommand(
      "interface",
      "Score each interface of a complex: every term's part across it, its contact area and "
      "residues, one row per interface (each pair of chains in contact, or --sides); with "
      "--reference, its fnat, fnonnat, iRMSD, LRMSD, DockQ and CAPRI class. Exit status 1 when "
      "any input or interface failed, 2 when nothing could be started");
  AddScoreOption(*command, args->potential);
  command->add_option("inputs", args->inputs,
                      "PDB or mmCIF files of complexes (plain or gzip); - for standard input; "
                      "@FILE for a list of paths");
  command->add_option("--files-from", args->filesFrom,
                      "Also read the paths listed in FILE, one per line (- for standard input)");
  AddInputFlags(*command, args->input);
  command->add_option("--sides", args->sides,
                      "The two sides of the one interface to score, chains joined by ':' "
                      "(AB:C: heavy and light chains against the antigen; _ for a blank chain)");
  command->add_option("--reference", args->reference,
                      "The native complex (its first model): adds the measures of each "
                      "interface against it");
  command->add_option("--mapping", args->mapping,
                      "Which model chain stands for which reference chain, model chains then "
                      "reference chains (BAC:ABC); default: the mapping of chains of the same "
                      "sequence with the best total DockQ");
  // The check lets RunInterface treat whatever is neither json nor jsonl as tsv.
  command->add_option("--format", args->format, "tsv (default), json or jsonl")
      ->check(CLI::IsMember({"tsv", "json", "jsonl"}));
  command->add_option("-o,--output", args->output,
                      "Write the rows here (default: standard output)");
  command->add_option("--residues", args->residuesOutput,
                      "Also write each interface residue's part of the interface energy here (TSV)");
  // The same flag covers --residues, as RunInterface hands both paths to RefuseShippedOutputs.
  command->add_flag("--force", args->force, "Allow -o to write inside potentials/");
  command->add_flag("--no-header", args->noHeader,
                    "Leave out the TSV header and the '#' lines before it");
  command->add_flag("-q,--quiet", args->quiet, "Print nothing on standard error but errors");
  command->callback([args, &status] { status = RunInterface(*args); });
}

}  // namespace pairpot::cli
