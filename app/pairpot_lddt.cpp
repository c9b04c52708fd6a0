// pairpot lddt: how well a model keeps a reference structure's distances, per residue and overall
// (TSV or JSON, one row per reference residue).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/chain_label.h"
#include "batch/row_writer.h"
#include "potential/version.h"
#include "quality/lddt.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// The parsed command line with its defaults. RunLddt and both writers take it as const, so the
// settings echoed in the output are those the scores were computed with.
struct LddtArguments {
  std::string model;
  std::string reference;
  InputFlags input;
  bool align = false;
  std::string chainMap;
  double radius = 15.0;
  std::string format = "tsv";
  std::string output = "-";
  bool force = false;
  bool quiet = false;
  bool noHeader = false;
};

// One scored model. `model` points into the LoadedStructure held by RunLddt and owns nothing, so
// it is valid only while that structure lives and its list of models is unchanged.
struct ModelLddt {
  const StructureModel* model;
  LddtResult result;
};

// A one-character field such as an insertion code, where a blank means none and becomes the empty
// string: ' ' gives "", 'A' gives "A".
std::string Character(char c) {
  return c == ' ' ? std::string() : std::string(1, c);
}

// The model number as text. Zero or less counts as no number and gives an empty field.
std::string ModelText(const StructureModel& model) {
  return model.model > 0 ? std::to_string(model.model) : "";
}

// A residue without reference pairs has no score: an empty field, as spreadsheets and pandas
// read a missing number.
std::string LddtText(double value) {
  return std::isnan(value) ? "" : ExactNumber(value);
}

// Writes the comment lines and column names, then one row per reference residue for each model.
// With several models the rows follow one another in a single table, told apart by the first
// column.
void WriteTsv(std::FILE* out, const LddtArguments& args, const StructureModel& referenceModel,
              const std::vector<ModelLddt>& scored) {
  if (!args.noHeader) {
    std::string header = std::string("# pairpot\t") + PAIRPOT_VERSION + '\n' + "# reference\t" +
                         TsvField(args.reference) + "\tmodel\t" + ModelText(referenceModel) + '\n' +
                         "# inclusion_radius\t" + ExactNumber(args.radius) + "\tmatching\t" +
                         (args.align ? "alignment" : "numbering") + '\n';
    for (const ModelLddt& m : scored) {
      header += "# global\tmodel\t" + ModelText(*m.model) + "\tlddt\t" + LddtText(m.result.global) +
                "\tpairs\t" + std::to_string(m.result.pairs) + '\n';
      header += "# chains\tmodel\t" + ModelText(*m.model) + '\t' +
                TsvField(ChainPairingText(m.result)) + '\n';
      for (const std::string& mismatch : m.result.mismatches)
        header += "# mismatch\tmodel\t" + ModelText(*m.model) + '\t' + TsvField(mismatch) + '\n';
    }
    header += "model\tchain\tnumber\tinsertion\tname\tlddt\tpairs\tmodel_number\tmodel_insertion\n";
    std::fputs(header.c_str(), out);
  }
  for (const ModelLddt& m : scored) {
    const Chain& chain = *m.model->chain;
    const std::string modelText = ModelText(*m.model);
    for (const ResidueLddt& r : m.result.residues) {
      std::string line = modelText + '\t' + TsvField(ChainLabel(r.chain)) + '\t' +
                         std::to_string(r.number) + '\t' + TsvField(Character(r.insertion)) + '\t' +
                         r.name + '\t' + LddtText(r.lddt) + '\t' + std::to_string(r.pairs) + '\t';
      // modelRow is an index into the model's chain only when the residue was matched, so
      // InModel() must be asked first. The line already ends in a tab after the pairs; the other
      // branch adds one more, which leaves model_number and model_insertion empty and keeps all
      // nine columns.
      if (r.InModel())
        line += std::to_string(chain.resNumber[r.modelRow]) + '\t' +
                TsvField(Character(chain.resInsertion[r.modelRow]));
      else
        line += '\t';
      std::fputs((line + '\n').c_str(), out);
    }
  }
}

// One model's result as an object. ordered_json keeps the keys in the order they are assigned
// here, so moving an assignment changes the output.
nlohmann::ordered_json JsonOf(const LddtArguments& args, const ModelLddt& m) {
  // JSON has no NaN, so a missing score becomes null, the counterpart of the empty TSV field.
  const auto number = [](double value) {
    return std::isnan(value) ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
  };
  const Chain& chain = *m.model->chain;
  nlohmann::ordered_json object;
  object["file"] = args.model;
  object["model"] = m.model->model > 0 ? nlohmann::ordered_json(m.model->model) : nullptr;
  object["reference"] = args.reference;
  object["inclusion_radius"] = args.radius;
  object["matching"] = args.align ? "alignment" : "numbering";
  object["global"] = number(m.result.global);
  object["pairs"] = m.result.pairs;
  object["chains"] = ChainPairingText(m.result);
  object["mismatches"] = m.result.mismatches;
  nlohmann::ordered_json residues = nlohmann::ordered_json::array();
  for (const ResidueLddt& r : m.result.residues) {
    nlohmann::ordered_json row;
    row["chain"] = ChainLabel(r.chain);
    row["number"] = r.number;
    row["insertion"] = Character(r.insertion);
    row["name"] = r.name;
    row["lddt"] = number(r.lddt);
    row["pairs"] = r.pairs;
    // Null in both model fields means that the model has no matching residue. A matched residue
    // without an insertion code gives an empty string instead, so the two cases stay distinct.
    row["model_number"] =
        r.InModel() ? nlohmann::ordered_json(chain.resNumber[r.modelRow]) : nullptr;
    row["model_insertion"] =
        r.InModel() ? nlohmann::ordered_json(Character(chain.resInsertion[r.modelRow])) : nullptr;
    residues.push_back(std::move(row));
  }
  object["residues"] = std::move(residues);
  object["pairpot_version"] = PAIRPOT_VERSION;
  return object;
}

// Runs in stages: check the command line (status 2), load both structures (status 1), score every
// model, and only then open the output. A model that cannot be scored therefore stops the run
// before the output is touched.
int RunLddt(const LddtArguments& args) {
  if (const int refused = RefuseShippedOutputs({args.output}, args.force)) return refused;
  // Standard input can be read only once, so it can supply just one of the two structures.
  if (args.model == "-" && args.reference == "-") {
    std::fprintf(stderr,
                 "pairpot: error: the model and the reference cannot both be read from "
                 "standard input\n");
    return 2;
  }
  if (args.input.models == "merged") {
    std::fprintf(stderr,
                 "pairpot: error: lddt compares one model at a time: --models merged would pool "
                 "every model's atoms into one structure; use --models first or all\n");
    return 2;
  }
  std::vector<ChainPairing> chainMap;
  try {
    // Parsed before any structure is loaded, so a malformed map is reported as a bad command line
    // with status 2. An empty list leaves the pairing of chains to LddtReference.
    if (!args.chainMap.empty()) chainMap = ParseChainMap(args.chainMap);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "pairpot: error: --chain-map: %s\n", e.what());
    return 2;
  }
  LoadedStructure models, reference;
  InputOptions modelOptions = args.input.Options();
  // Set before referenceOptions is copied from these options, so both structures are read with
  // everyAtom. The copy also carries --chain and --label-ids over to the reference.
  modelOptions.everyAtom = true;
  if (!LoadOrReport(args.model, modelOptions, models)) return 1;
  // The reference is one structure whatever --models says of the model.
  InputOptions referenceOptions = modelOptions;
  referenceOptions.models = ModelChoice::First;
  if (!LoadOrReport(args.reference, referenceOptions, reference)) return 1;
  const StructureModel& referenceModel = reference.models.front();
  return ReportingErrors([&] {
    // Built once from the reference and used for every model, so radius, matching and chain map
    // are the same for all of them.
    const LddtReference pairs(
        *referenceModel.chain,
        {args.radius, args.align ? ResidueMatching::Alignment : ResidueMatching::Numbering,
         chainMap});
    std::vector<ModelLddt> scored;
    for (const StructureModel& model : models.models) {
      // The name used in messages. The model number is added only when several models were loaded
      // and this one has a number: model 2 of nmr.pdb reads "nmr.pdb model 2", a lone model just
      // "nmr.pdb".
      const std::string name =
          args.model + (models.models.size() > 1 && model.model > 0 ? " model " + ModelText(model)
                                                                     : std::string());
      try {
        scored.push_back({&model, pairs.Score(*model.chain)});
      } catch (const LddtRefused& e) {
        // Thrown again as the same type with both file names in front, so the message says which
        // model was refused. It leaves the loop, so with --models all one refused model means no
        // output for the others either.
        throw LddtRefused(name + " against " + args.reference + ": " + e.what());
      }
      // The result is already stored at this point; --quiet skips the messages below and changes
      // nothing in the table.
      if (args.quiet) continue;
      const LddtResult& result = scored.back().result;
      // The pairing is printed only when PairedAsNamed says no; the table's header lines and the
      // JSON carry it in every case.
      if (!PairedAsNamed(result))
        std::fprintf(stderr, "pairpot: %s: chains %s\n", name.c_str(),
                     ChainPairingText(result).c_str());
      for (const std::string& mismatch : result.mismatches)
        std::fprintf(stderr,
                     "pairpot: warning: %s: residue names differ (%s): scored as a residue the "
                     "model lacks\n",
                     name.c_str(), mismatch.c_str());
      std::fprintf(stderr, "pairpot: %s: lDDT %s over %lld reference pairs\n", name.c_str(),
                   LddtText(result.global).c_str(), result.pairs);
    }
    // Every score exists by now, so only writing can still fail.
    OutputFile output(args.output);
    std::FILE* out = output.stream();
    if (args.format == "json") {
      // One object for one model; an array of them for --models all.
      nlohmann::ordered_json json = nlohmann::ordered_json::array();
      for (const ModelLddt& m : scored) json.push_back(JsonOf(args, m));
      // What decides is the option, not the count: --models all on a file with one model still
      // gives an array of one. Otherwise the first element replaces the array, which needs at
      // least one scored model; basic_json takes the assigned value by copy, so assigning from its
      // own element works.
      if (args.input.models != "all") json = json.front();
      // Bytes that are not valid UTF-8, as in a file name, are replaced; the default handler would
      // throw and lose the whole result.
      const std::string text =
          json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
      std::fputs(text.c_str(), out);
    } else {
      WriteTsv(out, args, referenceModel, scored);
    }
    output.Commit();
    return 0;
  });
}

}  // namespace

// Registers the subcommand. Its options write into the shared `args`, which the callback keeps
// alive until the parse runs it.
void AddLddtCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<LddtArguments>();
  CLI::App* command = app.add_subcommand(
      "lddt",
      "lDDT of a model against a reference structure: per residue and global, 0-1, from how "
      "well the model keeps the reference's inter-atomic distances (docs/quality.md)");
  command
      ->add_option("model", args->model,
                   "Model structure, PDB or mmCIF, plain or gzip; - for standard input")
      ->required();
  command
      ->add_option("reference", args->reference,
                   "Reference structure (its first model), same formats")
      ->required();
  AddInputFlags(*command, args->input);
  command->add_flag("--align", args->align,
                    "Match residues by a sequence alignment of each chain pair (default: by "
                    "number and insertion code, aligning a chain pair where the alignment "
                    "matches more residues by name)");
  command->add_option("--chain-map", args->chainMap,
                      "Pair chains by hand, MODEL:REFERENCE separated by commas, e.g. A:B,C:D "
                      "(_ for a blank chain; default: one chain each, the same identifiers, or by "
                      "sequence)");
  command
      ->add_option("-r,--radius", args->radius,
                   "Inclusion radius in A: reference atom pairs closer than this are checked "
                   "(default: 15)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod stops at the first character it cannot use, so the whole text must have been
            // consumed: "15" passes, "15A" stops at the A, and an empty text leaves `end` at the
            // start. "inf" and "nan" do parse, hence isfinite; 0 and negative values fail the last
            // test.
            if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || !(value > 0))
              return "the radius must be a positive number of angstroms, not " + text;
            // For a CLI11 validator an empty string means accepted; any other text is the error
            // message.
            return "";
          },
          "POSITIVE"));
  // RunLddt writes TSV for everything but json, so this check is what rejects a mistyped format.
  command->add_option("--format", args->format, "tsv (default) or json")
      ->check(CLI::IsMember({"tsv", "json"}));
  command->add_option("-o,--output", args->output,
                      "Write the table here (default: standard output)");
  command->add_flag("--force", args->force, "Allow -o to write inside potentials/");
  command->add_flag("-q,--quiet", args->quiet, "Print nothing on standard error but errors");
  command->add_flag("--no-header", args->noHeader,
                    "TSV: leave out the header and the '#' lines before it (pairpot version, "
                    "reference, radius, matching, each model's global lDDT)");
  command->footer(
      "Global lDDT is over all reference pairs, each counted once, not the mean of the "
      "residues' scores. A residue the model lacks, or whose name differs from the reference's "
      "(a warning names it), scores 0; a residue without reference pairs has an empty lddt "
      "(null in JSON). Symmetric side-chain atoms (Asp OD1/OD2 and the like) take the naming "
      "that scores better. Fewer than half of the reference's residues matched is refused "
      "(status 1).\n"
      "Examples:\n"
      "  pairpot lddt model.pdb native.pdb\n"
      "  pairpot lddt --align --format json -o model.json model.pdb native.cif.gz");
  command->callback([args, &status] { status = RunLddt(*args); });
}

}  // namespace pairpot::cli
