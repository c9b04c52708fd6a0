// pairpot residues: where a structure's energy comes from, one TSV row per residue.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/chain_label.h"
#include "batch/combination_scorer.h"
#include "batch/provenance.h"
#include "batch/residue_profile.h"
#include "batch/row_writer.h"
#include "score/score.h"
#include "quality/quality_calibration.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// Writes the energies of the loaded models residue by residue, as TSV lines or as one JSON array.
// RunResidues loads the score, the structure and the calibration, profiles each model, and either
// prints a line per residue at once or collects JsonResidue objects to print after the last model.
// The header, the TSV line and JsonResidue each spell out the columns, so a new column has to go
// into all three at the same place. Term columns are matched by position: termNames[t] labels
// terms[t].
struct ResiduesArguments {
  std::string potential;
  std::string structure;
  InputFlags input;
  int window = 9;
  std::string output = "-";
  bool force = false;
  bool quiet = false;
  bool noHeader = false;
  std::string format = "tsv";
  bool burial = false;
  bool noQuality = false;
  std::string calibration;
};

// A blank code means that the residue has none, and becomes an empty field instead of a space.
std::string Character(char c) {
  return c == ' ' ? std::string() : std::string(1, c);
}

// Coordinates as read (three decimals in a PDB file; ExactNumber keeps an mmCIF's more); empty
// where the residue has none.
std::string CoordinateText(double value) { return std::isfinite(value) ? ExactNumber(value) : ""; }

// JSON has no literal for NaN or infinity. Null keeps the field in the object and cannot be
// mistaken for an energy of 0.
nlohmann::ordered_json Number(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// One residue as a JSON object, its fields in the TSV's column order.
nlohmann::ordered_json JsonResidue(int model, const ResidueEntry& r,
                                   const std::vector<std::string>& termNames, bool burial) {
  // The ordered type keeps keys as they are inserted, where the library's plain json would sort
  // them by name. The order of the assignments below is therefore the order in the output.
  nlohmann::ordered_json object;
  // A model number of 0 means the model has none, and is given as null; the TSV leaves the field
  // empty.
  object["model"] = model > 0 ? nlohmann::ordered_json(model) : nullptr;
  object["chain"] = ChainLabel(r.chain);
  object["number"] = r.number;
  object["insertion"] = Character(r.insertion);
  object["name"] = r.name;
  object["index"] = r.index;
  object["energy"] = Number(r.energy);
  object["window_average"] = Number(r.window);
  for (size_t t = 0; t < termNames.size(); ++t) object[termNames[t]] = Number(r.terms[t]);
  // Without --burial these keys are left out altogether, while a missing coordinate under --burial
  // gives null.
  if (burial) {
    object["burial"] = r.burial;
    object["burial_x"] = Number(r.burialX);
    object["burial_y"] = Number(r.burialY);
    object["burial_z"] = Number(r.burialZ);
  }
  object["quality"] = Number(r.quality);
  return object;
}

int RunResidues(const ResiduesArguments& args) {
  if (const int refused = RefuseShippedOutputs({args.output}, args.force)) return refused;
  std::unique_ptr<Score> score;
  if (const int unloaded = LoadScoreOrReport(args.potential, score)) return unloaded;
  LoadedStructure loaded;
  if (!LoadOrReport(args.structure, args.input.Options(), loaded)) return 1;
  if (!ScorableOrReport(loaded, *score)) return 1;
  // May still be null after the step below, with --no-quality or when no calibration is there;
  // ProfileModel is then handed a null pointer.
  std::shared_ptr<const QualityCalibration> calibration;
  if (!args.noQuality)
    if (const int failed = LoadCalibrationOrReport(*score, args.calibration, calibration))
      return failed;
  const bool json = args.format == "json";
  // The same term columns as `pairpot score`: one per term of a .score manifest.
  const CombinationScorer columns(*score);
  const std::vector<std::string> termNames = columns.TermNames();
  return ReportingErrors([&] {
    // Opened before the first profile since TSV rows are written as they are made. An exception in
    // a later model skips Commit.
    OutputFile output(args.output);
    std::FILE* out = output.stream();
    // JSON needs no header, as each object carries its own field names.
    if (!args.noHeader && !json) {
      std::string header = ProvenanceComments(ProvenanceOf(*score)) +
                           "model\tchain\tnumber\tinsertion\tname\tindex\tenergy\twindow_average";
      // Terms and burial go between the eight fixed columns and the closing quality. A score with
      // 3 terms under --burial thus gives 8 + 3 + 4 + 1 = 16 columns.
      for (const std::string& term : termNames) header += '\t' + TsvField(term);
      if (args.burial) header += "\tburial\tburial_x\tburial_y\tburial_z";
      std::fputs((header + "\tquality\n").c_str(), out);
    }
    // One array serves all models, so that the output is a single JSON value; the model field
    // tells their residues apart. It stays empty for TSV.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (StructureModel& model : loaded.models) {
      const ResidueProfile profile =
          ProfileModel(args.structure, model, *score, args.window, calibration.get());
      const std::string modelText = model.model > 0 ? std::to_string(model.model) : "";
      for (const ResidueEntry& r : profile.residues) {
        if (json) {
          rows.push_back(JsonResidue(model.model, r, termNames, args.burial));
          continue;
        }
        // Absent values still get their tab. A residue without an insertion code has two tabs in a
        // row there, which keeps the later columns in place.
        std::string line = modelText + '\t' + TsvField(ChainLabel(r.chain)) + '\t' +
                           std::to_string(r.number) + '\t' + TsvField(Character(r.insertion)) +
                           '\t' + r.name + '\t' + std::to_string(r.index) + '\t' +
                           ExactNumber(r.energy) + '\t' + ExactNumber(r.window);
        for (size_t t = 0; t < termNames.size(); ++t) line += '\t' + ExactNumber(r.terms[t]);
        if (args.burial)
          line += '\t' + std::to_string(r.burial) + '\t' + CoordinateText(r.burialX) + '\t' +
                  CoordinateText(r.burialY) + '\t' + CoordinateText(r.burialZ);
        line += '\t' + QualityText(r.quality);
        std::fputs((line + '\n').c_str(), out);
      }
      // The total is not a residue: it goes beside the table, not into it.
      if (!args.quiet)
        std::fprintf(stderr, "pairpot: %s%s: total %s over %zu residues%s\n",
                     args.structure.c_str(), model.model > 0 ? (" model " + modelText).c_str() : "",
                     ExactNumber(profile.total).c_str(), profile.residues.size(),
                     std::isfinite(profile.quality)
                         ? (", predicted lDDT " + QualityText(profile.quality)).c_str()
                         : "");
    }
    // Prints the array on one line, with non-ASCII text left as UTF-8. The replace handler puts a
    // substitute character for invalid bytes, such as may come from a structure file, where the
    // library's default would throw and lose the whole output.
    if (json)
      std::fputs((rows.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(),
                 out);
    // Has to stay after the JSON dump, which writes its entire output just above.
    output.Commit();
    return 0;
  });
}

}  // namespace

// The callback owns a share of args because it runs during parsing, when this function's locals
// are gone. It reports through the caller's status variable, which must still exist by then.
void AddResiduesCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ResiduesArguments>();
  CLI::App* command = app.add_subcommand(
      "residues",
      "Each residue's share of a structure's energy (the weighted total and, for a .score "
      "combination, each term), with a window average and the predicted lDDT (TSV or JSON; the "
      "total goes to standard error)");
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
  // Any other word is rejected by the parser, so RunResidues compares with "json" only and treats
  // the rest as TSV.
  command->add_option("--format", args->format, "tsv (default) or json (an array of residues)")
      ->check(CLI::IsMember({"tsv", "json"}));
  command->add_flag("--burial", args->burial,
                    "Add burial columns: other residues' C-betas (C-alpha for glycine) within "
                    "10 A, one of the signals the predicted lDDT is fitted on, and where the "
                    "residue's own is (burial_x, burial_y, burial_z; empty without one)");
  AddQualityOptions(*command, args->noQuality, args->calibration);
  command->add_flag("--no-header", args->noHeader,
                    "Leave out the header and the '#' lines before it that name the pairpot "
                    "version and the score's files and signatures");
  command->callback([args, &status] { status = RunResidues(*args); });
}

}  // namespace pairpot::cli
