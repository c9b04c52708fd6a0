/*
 * Declares the input flags on a subcommand and turns the parsed values into the InputOptions that
 * structure loading takes. AddInputFlags binds the options to the fields of the caller's
 * InputFlags, parsing fills them, and Options() translates them, so it is of use only after the
 * parse. CLI11 keeps references to those fields, so the object must live until parsing is over.
 */
#include "app/pairpot_input_flags.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace pairpot::cli {

InputOptions InputFlags::Options() const {
  InputOptions options;
  // Any text but all and merged gives First; the IsMember check on --models stops other words
  // during parsing.
  options.models = models == "all"      ? ModelChoice::All
                   : models == "merged" ? ModelChoice::Merged
                                        : ModelChoice::First;
  options.chains = chains;
  options.remarks = readerRemarks ? stderr : nullptr;
  options.labelIds = labelIds;
  return options;
}

void AddInputFlags(CLI::App& command, InputFlags& flags) {
  command
      .add_option("--models", flags.models,
                  "first: the first model (default, as build and validate count a file); all: "
                  "each model on its own, one row each; merged: every model as one structure, "
                  "as main_simple_energy scores a file")
      ->check(CLI::IsMember({"first", "all", "merged"}));
  command.add_option("--chain", flags.chains,
                     "Keep only these chains, e.g. A or AB, or mmCIF chain names separated by "
                     "commas, e.g. AAA,B (default: every chain)");
  command.add_flag("--label-ids", flags.labelIds,
                   "mmCIF: chains and residue numbers from label_asym_id and label_seq_id "
                   "(default: the auth_ identifiers, as PDB files and viewers show them)");
  command.add_flag("--reader-remarks", flags.readerRemarks,
                   "Show the reader's remarks on incomplete residues and unknown records, "
                   "each naming its file (default: silent)");
}

}  // namespace pairpot::cli
