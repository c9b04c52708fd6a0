// pairpot profile: a structure's residue energies drawn along its sequence as an SVG picture,
// optionally with its z-score against sequence shuffles and a PDB file coloured by energy.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/pairpot_command_steps.h"
#include "app/pairpot_input_flags.h"
#include "batch/profile_pdb.h"
#include "batch/profile_svg.h"
#include "batch/residue_profile.h"
#include "batch/sequence_zscore.h"
#include "score/score.h"
#include "quality/quality_calibration.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// Turns parsed flags into an SVG picture of residue energies and, on request, a PDB file carrying
// the same profiles. AddProfileCommand binds the options to a shared ProfileArguments, and its
// callback passes that to RunProfile and stores the exit status for the caller. RunProfile settles
// refusals first, then loads the score, the structure and the calibration, computes one panel per
// model, and only then opens an output. The panels and the loaded models must outlive both
// writers, since the PDB step works through pointers into them.
struct ProfileArguments {
  std::string potential;
  std::string structure;
  InputFlags input;
  int window = 9;
  // 0 means no z-score. The option accepts 2 or more, so 0 stands only when --zscore is left out.
  int zScoreShuffles = 0;
  uint64_t seed = 1;
  std::string output = "-";
  // Empty means no PDB file is written.
  std::string pdbOutput;
  bool force = false;
  bool quiet = false;
  bool noQuality = false;
  std::string calibration;
  std::string bfactor = "energy";
};

int RunProfile(const ProfileArguments& args) {
  // A nonzero result is the exit status itself, so the condition both tests it and passes it on.
  // The check comes before any loading, so a refused path costs no work.
  if (const int refused = RefuseShippedOutputs({args.output, args.pdbOutput}, args.force))
    return refused;
  // Two texts in one stream could not be told apart. As the picture goes to standard output by
  // default, --pdb-out - alone ends here too; it needs -o FILE beside it.
  if (args.output == "-" && args.pdbOutput == "-") {
    std::fprintf(stderr,
                 "pairpot: error: the picture and --pdb-out cannot both go to standard "
                 "output\n");
    return 2;
  }
  std::unique_ptr<Score> score;
  if (const int unloaded = LoadScoreOrReport(args.potential, score)) return unloaded;
  LoadedStructure loaded;
  if (!LoadOrReport(args.structure, args.input.Options(), loaded)) return 1;
  if (!ScorableOrReport(loaded, *score)) return 1;
  // Stays null with --no-quality, and may be null after a successful call when the score has no
  // calibration. Code further down has to allow for both.
  std::shared_ptr<const QualityCalibration> calibration;
  if (!args.noQuality)
    if (const int failed = LoadCalibrationOrReport(*score, args.calibration, calibration))
      return failed;
  // Must follow the calibration step, whose result it tests. The condition does not look at
  // pdbOutput, so it holds even when no PDB file is asked for.
  if (args.bfactor == "quality" && !calibration) {
    std::fprintf(stderr,
                 "pairpot: error: --bfactor quality needs a quality calibration for the score "
                 "(none at %s; --calibration FILE names one)\n",
                 QualityCalibrationPath(score->Path()).c_str());
    return 2;
  }
  if (args.zScoreShuffles > 0 && !PairTermsOnly(*score) && !args.quiet)
    std::fprintf(stderr,
                 "pairpot: note: the z-score threads the score's pair terms only; its other "
                 "terms are left out of it\n");
  return ReportingErrors([&] {
    std::vector<ProfilePanel> panels;
    for (StructureModel& model : loaded.models) {
      // The trailing braces leave zScore empty, which is what a panel keeps when no shuffles were
      // asked for.
      ProfilePanel panel{
          ProfileModel(args.structure, model, *score, args.window, calibration.get()), {}};
      if (args.zScoreShuffles > 0) {
        // Each model is given the same seed, instead of going on from where the model before it
        // stopped.
        panel.zScore =
            ShuffledSequenceZScore(*model.chain, *score, args.zScoreShuffles, args.seed);
        // Refers into panel, so it must not be used after the push_back below has moved the panel
        // away.
        const SequenceZScore& z = *panel.zScore;
        // The z-score is a result, not chatter: it is printed even with -q.
        const std::string where =
            args.structure + (model.model > 0 ? " model " + std::to_string(model.model) : "");
        if (!std::isfinite(z.z))
          std::fprintf(stderr, "pairpot: %s: too few residues for a z-score\n", where.c_str());
        else
          std::fprintf(stderr,
                       "pairpot: %s: z-score %.4g (own sequence threaded on the backbone %.6g; "
                       "%d shuffles: mean %.6g, sd %.4g)\n",
                       where.c_str(), z.z, z.native, z.shuffles, z.mean, z.sd);
      }
      panels.push_back(std::move(panel));
    }
    OutputFile picture(args.output);
    std::fputs(ProfileSvg(panels, {score->Name(), score->Signature()}).c_str(), picture.stream());
    if (!args.pdbOutput.empty()) {
      OutputFile pdb(args.pdbOutput);
      std::vector<const StructureModel*> models;
      std::vector<const ResidueProfile*> profiles;
      // panels[m] was made from loaded.models[m], so one index pairs them. The pointers are taken
      // only now that panels has stopped growing: a push_back may move its elements and leave
      // earlier pointers dangling.
      for (size_t m = 0; m < panels.size(); ++m) {
        models.push_back(&loaded.models[m]);
        profiles.push_back(&panels[m].profile);
      }
      const bool quality = args.bfactor == "quality";
      // One scale is taken over all profiles together, so the same B-factor means the same energy
      // in each model of the file. Quality is written with scale 1, which also keeps the scaling
      // message below silent.
      const double scale = quality ? 1.0 : BFactorScale(profiles);
      WriteEnergyPdb(pdb.stream(), args.structure, models, profiles, score->Name(), scale,
                     args.input.Options().labelIds,
                     quality ? BFactorSource::Quality : BFactorSource::Energy);
      pdb.Commit();
      // Said even with -q: a reader of the file must divide by the scale (also in its REMARK).
      if (scale != 1.0)
        std::fprintf(stderr,
                     "pairpot: %s: residue energies were scaled by %g to fit the B-factor "
                     "column (REMARK 999 says so)\n",
                     args.pdbOutput.c_str(), scale);
    }
    // Comes after the PDB block, so an exception while that file is written leaves the picture
    // uncommitted.
    picture.Commit();
    return 0;
  });
}

}  // namespace

// The options store into args, and the callback runs after this function has returned; the shared
// pointer copied into the callback keeps the arguments alive until then. status is held by
// reference, so the caller's int must live as long as the parsing.
void AddProfileCommand(CLI::App& app, int& status) {
  auto args = std::make_shared<ProfileArguments>();
  CLI::App* command = app.add_subcommand(
      "profile",
      "Draw a structure's residue energies along its sequence as an SVG picture (one panel per "
      "model)");
  AddPotentialAndStructure(*command, args->potential, args->structure);
  AddInputFlags(*command, args->input);
  command
      ->add_option("-w,--window", args->window,
                   "Residues in the averaged line, within a chain segment (default: 9)")
      ->check(CLI::Range(1, 1000));
  command->add_option("-o,--output", args->output, "SVG file to write (default: standard output)");
  // The lower bound is 2 because the z-score divides by the spread of the shuffles, and a single
  // shuffle has none.
  command
      ->add_option("--zscore", args->zScoreShuffles,
                   "Also score N shuffles of the sequence on the structure's own backbone and "
                   "give the structure's z-score (printed and drawn). The shuffles and the own "
                   "sequence are threaded alike, with every C-beta placed from the backbone (and "
                   "only backbone atoms for all-atom potentials), so the own sequence's energy "
                   "differs from the total, which uses the observed side chains")
      ->check(CLI::Range(2, 1000000));
  command->add_option("--seed", args->seed, "Seed of the shuffles (default: 1)");
  command->add_option("--pdb-out", args->pdbOutput,
                      "Also write the structure with each residue's energy in the B-factor "
                      "column, for a molecular viewer to colour by");
  // With the value limited to these two words, RunProfile can test for "quality" alone and take
  // the other case as energy.
  command
      ->add_option("--bfactor", args->bfactor,
                   "What --pdb-out writes into the B-factor column: energy (default: each "
                   "residue's energy) or quality (its predicted lDDT times 100, as structure "
                   "predictors write it; 0 in chains of fewer than 20 residues, which get none)")
      ->check(CLI::IsMember({"energy", "quality"}));
  AddQualityOptions(*command, args->noQuality, args->calibration);
  command->add_flag("--force", args->force, "Allow -o or --pdb-out to write inside potentials/");
  command->add_flag("-q,--quiet", args->quiet, "Print nothing on standard error but errors");
  command->callback([args, &status] { status = RunProfile(*args); });
}

}  // namespace pairpot::cli
