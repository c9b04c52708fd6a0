// pairpot report: one self-contained HTML page about a structure under a score.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/combination_scorer.h"
#include "batch/native_reference.h"
#include "batch/report/report_page.h"
#include "batch/residue_profile.h"
#include "interface/interface_energy.h"
#include "interface/native_comparison.h"
#include "score/score.h"
#include "quality/lddt.h"
#include "quality/quality_calibration.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// Collects what is known about one structure under one score in a ReportInput and renders it as a
// single HTML page. RunReport refuses unusable arguments, loads the structure and the score, and
// leaves a note for each optional part that is absent. It then builds one entry per model from its
// profile, its true lDDT (moved to the scored rows by ToScoredRows) and its interfaces from
// ModelInterfaces. The entries point into the loaded models, which therefore have to stay in place
// until the page is rendered. The output is opened only when all entries are ready.
struct ReportArguments {
  std::string potential;
  std::string structure;
  std::string reference;
  InputFlags input;
  int window = 9;
  // Has no default, so that empty tells RunReport that -o was not given.
  std::string output;
  bool force = false;
  bool printScore = false;
  bool noQuality = false;
  std::string calibration;
  // Empty means no comparison: no true lDDT, and interfaces without a quality.
  std::string native;
};

// Model rows of an lDDT result taken from the structure read atom by atom, turned into rows of
// the same structure read for scoring, which lacks the residues without N (-1 for those).
void ToScoredRows(LddtResult& result, const Chain& compared, const Chain& scored) {
  using Key = std::tuple<char, int, char, int>;
  // Chain, number and insertion code can name more than one residue, so the key ends in a count of
  // the earlier residues with the same identity. Of two residues both called A 10, the first is
  // stored with 0 and the second with 1.
  std::map<Key, int> scoredRows;
  std::map<std::tuple<char, int, char>, int> seen;
  for (int i = 0; i < scored.residueCount; ++i) {
    const auto id = std::make_tuple(scored.resChainId[i], scored.resNumber[i], scored.resInsertion[i]);
    scoredRows.emplace(std::tuple_cat(id, std::make_tuple(seen[id]++)), i);
  }
  // The second pass has to count from zero again. With the old counts, the first A 10 of the other
  // reading would look for ordinal 1 instead of 0 and miss its partner.
  seen.clear();
  // Maps a row of compared to a row of scored. If compared holds residues 1, 2, 3 and scored lacks
  // 2, this becomes 0, -1, 1, and a result on compared row 2 moves to scored row 1.
  std::vector<int> row(compared.residueCount, -1);
  for (int i = 0; i < compared.residueCount; ++i) {
    const auto id =
        std::make_tuple(compared.resChainId[i], compared.resNumber[i], compared.resInsertion[i]);
    const auto found = scoredRows.find(std::tuple_cat(id, std::make_tuple(seen[id]++)));
    if (found != scoredRows.end()) row[i] = found->second;
  }
  // A negative modelRow is no index into the table, so it is left as it is.
  for (ResidueLddt& r : result.residues)
    if (r.modelRow >= 0) r.modelRow = row[r.modelRow];
}

// The interfaces `pairpot interface` finds in the model (each pair of chains in contact), measured
// against the native as `pairpot interface --reference` measures them. A native that does not
// map onto the model leaves the interfaces unmeasured and `note` saying why.
std::vector<ReportInterface> ModelInterfaces(Chain& model, Score& score, const Chain* native,
                                             std::string& note) {
  const ComplexInterfaces complex = ScoreInterfaces(model, score);
  std::vector<ReportInterface> interfaces;
  // Interfaces that could not be scored give an empty list, and note is left untouched.
  if (!complex.ok()) return interfaces;
  // Stays empty without a native, and also when the constructor throws inside emplace. The loop
  // below needs only this one test to leave the interfaces unmeasured in both cases.
  std::optional<NativeComparison> comparison;
  if (native) {
    try {
      comparison.emplace(model, *native);
    } catch (const UnmappedReference& e) {
      note = e.what();
    }
  }
  for (const InterfaceEnergy& energy : complex.interfaces) {
    ReportInterface interface{energy, std::nullopt};
    if (comparison) {
      // Caught for each interface on its own, so one that does not map stays without a quality
      // while the others are still measured. When several fail, note keeps the text of the last.
      try {
        interface.quality = comparison->Measure(energy.sides);
      } catch (const UnmappedReference& e) {
        note = e.what();
      }
    }
    interfaces.push_back(std::move(interface));
  }
  return interfaces;
}

int RunReport(const ReportArguments& args) {
  // Comes before the checks for an output and a structure, because printing the score needs
  // neither.
  if (args.printScore)
    return ReportingErrors([&] {
      const Score score = LoadScoreArgument(args.potential);
      std::printf("# score %s\n# signature %s\n", score.Name().c_str(), score.Signature().c_str());
      return 0;
    });
  // Checked here and not by the parser, which would otherwise demand -o with --print-score too.
  if (args.output.empty()) {
    std::fprintf(stderr, "pairpot: error: report needs -o FILE (- for standard output)\n");
    return 2;
  }
  if (args.structure.empty()) {
    std::fprintf(stderr, "pairpot: error: report needs a structure\n");
    return 2;
  }
  if (!args.native.empty() && args.input.models == "merged") {
    std::fprintf(stderr,
                 "pairpot: error: --native compares one model at a time: --models merged would "
                 "pool every model's atoms into one structure; use --models first or all\n");
    return 2;
  }
  if (const int refused = RefuseShippedOutputs({args.output}, args.force)) return refused;
  // Declared outside the lambda, as the report entries keep pointers to these models and their
  // chains.
  LoadedStructure loaded;
  if (!LoadOrReport(args.structure, args.input.Options(), loaded)) return 1;
  return ReportingErrors([&] {
    Score score = LoadScoreArgument(args.potential);
    // A structure the score cannot score (a C-alpha trace under a score that needs the
    // backbone) is refused as `score` and `residues` refuse it, not drawn as meaningless energies.
    if (!ScorableOrReport(loaded, score)) return 1;
    ReportInput input;
    input.file = args.structure;
    input.labelIds = args.input.Options().labelIds;
    input.modelsInFile = static_cast<int>(loaded.models.size());
    input.scoreName = score.Name();
    input.scoreSignature = score.Signature();
    input.termSignatures = score.TermSignatures();
    const std::string referencePath =
        args.reference.empty() ? NativeReferencePath(score.Path()) : args.reference;
    // A missing file is no error, even when --reference named it: the page is still made and
    // carries this note in place of the comparison.
    if (!std::filesystem::exists(referencePath)) {
      input.referenceNote = "no reference for this score (no " + referencePath + ")";
    } else {
      NativeReference reference = NativeReference::Read(referencePath);
      // Energies are comparable only under the same score, so the signature decides and not the
      // file's name. On a mismatch input.reference stays empty, which also skips the likeness
      // warnings near the end.
      if (reference.signature != input.scoreSignature)
        input.referenceNote = "no reference for this score (" + referencePath +
                              " was made for another score, signature " + reference.signature + ")";
      else
        input.reference = std::move(reference);
    }
    std::shared_ptr<const QualityCalibration> calibration;
    if (!args.noQuality)
      if (const int failed = LoadCalibrationOrReport(score, args.calibration, calibration))
        return failed;
    // --no-quality has to be tested first, since calibration is null in that case as well and the
    // page would give the wrong reason. The note is empty only when a calibration was loaded.
    input.qualityNote = args.noQuality ? "predicted lDDT left out (--no-quality)"
                        : calibration
                            ? ""
                            : "no quality calibration for this score (no " +
                                  QualityCalibrationPath(score.Path()) + "): coloured by energy";
    // The true lDDT as `pairpot lddt STRUCTURE NATIVE` gives it: both read atom by atom, the
    // native for its first model, chains paired and residues matched the same way.
    LoadedStructure native, compared, interfaceNative;
    // Set only with --native, so the model loop also uses it as the test for whether a native was
    // given.
    std::optional<LddtReference> nativePairs;
    if (!args.native.empty()) {
      InputOptions options = args.input.Options();
      options.everyAtom = true;
      // Must run before options.models is changed below: the structure is read with the user's
      // choice of models, while the native is cut to its first.
      if (!LoadOrReport(args.structure, options, compared)) return 1;
      options.models = ModelChoice::First;
      if (!LoadOrReport(args.native, options, native)) return 1;
      input.nativeFile = args.native;
      nativePairs.emplace(*native.models.front().chain);
      // Interfaces are measured on the native read as `pairpot interface --reference` reads it.
      InputOptions interfaceOptions = args.input.Options();
      // The chain selection was made for the structure's chain names. Clearing it leaves all of
      // the native's chains available to be mapped onto the model.
      interfaceOptions.chains.clear();
      interfaceOptions.models = ModelChoice::First;
      if (!LoadOrReport(args.native, interfaceOptions, interfaceNative)) return 1;
    }
    for (size_t i = 0; i < loaded.models.size(); ++i) {
      StructureModel& model = loaded.models[i];
      // The chain and model pointers lead into loaded, not into the entry, so they stay valid when
      // the entry is moved into input.models. The empty members at the end are filled in below.
      ReportModel entry{ProfileModel(args.structure, model, score, args.window, calibration.get()),
                        model.chain.get(), &model, std::nullopt, {}, {}};
      if (nativePairs) {
        // Residues without N are models' only difference between the two readings, and the
        // atom-by-atom one holds at least the models the other does.
        const Chain& atoms =
            compared.models.size() == loaded.models.size() ? *compared.models[i].chain : *model.chain;
        const std::string name =
            args.structure + (loaded.models.size() > 1 && model.model > 0
                                  ? " model " + std::to_string(model.model)
                                  : "");
        try {
          entry.lddt = nativePairs->Score(atoms);
          // The address tells which reading was used. Rows taken from the scored chain itself
          // already fit the profile and need no translation.
          if (&atoms != model.chain.get()) ToScoredRows(*entry.lddt, atoms, *model.chain);
        } catch (const LddtRefused& e) {
          // Unlike an interface that cannot be measured, a refused lDDT ends the whole report. The
          // rethrown error names the model and the native, and it leaves the loop before the
          // output is opened.
          throw LddtRefused(name + " against " + args.native + ": " + e.what());
        }
        if (!PairedAsNamed(*entry.lddt))
          std::fprintf(stderr, "pairpot: %s: true lDDT chains %s\n", name.c_str(),
                       ChainPairingText(*entry.lddt).c_str());
        for (const std::string& mismatch : entry.lddt->mismatches)
          std::fprintf(stderr,
                       "pairpot: warning: %s: residue names differ (%s): scored as a residue "
                       "the native lacks\n",
                       name.c_str(), mismatch.c_str());
      }
      // Without --native no interface native was loaded, and the null pointer tells
      // ModelInterfaces to skip the measuring. The last argument is filled by reference with the
      // reason when a mapping fails.
      entry.interfaces = ModelInterfaces(
          *model.chain, score,
          interfaceNative.models.empty() ? nullptr : interfaceNative.models.front().chain.get(),
          entry.interfaceNote);
      input.models.push_back(std::move(entry));
    }
    // The page says so too; a script that keeps only the page should hear it now.
    if (input.reference)
      for (const ReportModel& m : input.models) {
        // Looks at each model's residue count together with its total energy, so a file with
        // several models can give several warnings.
        const NativeLikeness likeness = CompareWithNatives(
            *input.reference, static_cast<int>(m.profile.residues.size()), m.profile.total);
        if (likeness.outsideRange)
          std::fprintf(stderr, "pairpot: warning: %s: native-likeness z-score: %s\n",
                       args.structure.c_str(), likeness.warning.c_str());
      }
    // Opened this late so that a failure in the steps above cannot touch the file at that path.
    OutputFile page(args.output);
    std::fputs(ReportPage(input).c_str(), page.stream());
    page.Commit();
    return 0;
  });
}

}  // namespace

// Options are bound to fields of args by reference, so the object must still exist when the parser
// fills them in and runs the callback. The callback's copy of the shared pointer sees to that.
void AddReportCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ReportArguments>();
  CLI::App* command = app.add_subcommand(
      "report",
      "Write one self-contained HTML page about a structure: energies, a native-likeness z-score, "
      "per-residue profiles with the predicted lDDT, the worst residues and stretches, and a 3D "
      "view coloured by predicted lDDT or energy");
  command->add_option("-p,--potential", args->potential,
                      "Score: a .score manifest, a potential or a term file (default: the "
                      "shipped default score)");
  // Not marked as required, as --print-score runs without a structure; RunReport does its own
  // check for an empty path.
  command->add_option("structure", args->structure,
                      "PDB or mmCIF file, plain or gzip; - for "
                      "standard input");
  AddInputFlags(*command, args->input);
  command->add_option("-o,--output", args->output,
                      "HTML file to write, required (but for --print-score); - for standard "
                      "output");
  command
      ->add_option("-w,--window", args->window,
                   "Residues in the profile's averaged line, within a chain segment (default: 9)")
      ->check(CLI::Range(1, 1000));
  command->add_option("--reference", args->reference,
                      "Native energies to compare with (default: the score's file with the "
                      "extension .natives.tsv, made by scripts/build-native-reference.sh)");
  AddQualityOptions(*command, args->noQuality, args->calibration,
                    "the 3D view coloured by energy, the highest-energy stretches marked");
  command->add_option("--native", args->native,
                      "Reference structure (the native): adds each residue's true lDDT against "
                      "it beside the prediction, and the global lDDT, as pairpot lddt STRUCTURE "
                      "NATIVE gives them (chains paired and residues matched as lddt does "
                      "without options)");
  command->add_flag("--force", args->force, "Allow -o to write inside potentials/");
  command->add_flag("--print-score", args->printScore,
                    "Print the score's name and signature as a reference file states them, and "
                    "exit (for scripts/build-native-reference.sh)");
  command->callback([args, &status] { status = RunReport(*args); });
}

}  // namespace pairpot::cli
