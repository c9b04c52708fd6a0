// pairpot validate: the decoy benchmark of the potentials, as a Markdown table on stdout.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "benchmark/decoy_set.h"
#include "benchmark/validation.h"
#include "score/score.h"
#include "structure/output_file.h"

namespace pairpot::cli {
namespace {

// What the command line fills in for both benchmarks. A non-empty decoys selects the model-ranking
// run, which reads nothing of options but potentialDirectory; details and quiet serve both runs.
struct ValidateArguments {
  ValidationOptions options;
  std::string part = "all";
  std::string details;
  bool quiet = false;
  std::vector<std::string> decoys;   // decoy-set directories: the model-ranking benchmark
  std::vector<std::string> scores;   // what the decoy sets are scored with
  std::string energies;              // per-structure term energies of the decoy sets
  unsigned threads = 0;
};

// Through OutputFile: a failed run leaves no half-written file and replaces nothing it should not.
template <typename Write>
void WriteFile(const std::string& path, Write write) {
  // The writer fills memory first, so an exception thrown while formatting leaves before the
  // output file is opened.
  std::ostringstream text;
  write(text);
  const std::string bytes = text.str();
  OutputFile out(path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size())
    throw std::runtime_error(path + ": write failed");
  // Reached when fwrite has taken every byte; a short write throws above, and the file is then
  // left uncommitted.
  out.Commit();
}

// The score every other command uses without -p, unless --potentials names another directory.
std::string DefaultScore(const std::string& potentialDirectory) {
  // Giving --potentials the built-in directory is the same as leaving it out: both use the default
  // path of Score.
  if (potentialDirectory == ValidationOptions().potentialDirectory) return Score::DefaultPath();
  const std::string manifest = potentialDirectory + "/default.score";
  // Without a default.score the directory is judged by its all.pot. Whether that file exists is
  // not checked here; loading it in RunDecoySets reports a missing one.
  return std::filesystem::exists(manifest) ? manifest : potentialDirectory + "/all.pot";
}

// Returns 2 when a score cannot be loaded, 1 when the benchmark or one of its outputs fails, and 0
// otherwise. The two try blocks exist to keep the first two cases apart.
int RunDecoySets(const ValidateArguments& args) {
  // A score that cannot be used is found before any decoy is read.
  std::vector<std::string> scores = args.scores;
  try {
    if (scores.empty()) scores.push_back(DefaultScore(args.options.potentialDirectory));
    // The loaded scores are dropped at once: this is a check, and the benchmark is handed the
    // paths.
    for (const std::string& path : scores) Score::Load(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  }
  try {
    std::vector<DecoySetResult> results;
    for (const std::string& directory : args.decoys) {
      DecoyBenchmarkOptions options;
      options.directory = directory;
      options.scores = scores;
      options.threads = args.threads;
      options.progress = args.quiet ? nullptr : &std::cerr;
      // Warnings go to standard error even with --quiet, which turns off just the progress lines.
      options.warnings = &std::cerr;
      results.push_back(RunDecoyBenchmark(options));
      // The current result is already in the vector, so the first table sees size 1 and gets no
      // blank line before it, while the second sees 2 and does.
      if (results.size() > 1) std::cout << '\n';
      WriteDecoyTable(std::cout, results.back());
      // Flushed per set, so tables that are finished stay visible while the next set runs, or if
      // it fails.
      std::cout.flush();
    }
    // A stream's failed state persists, so one test after the loop covers the tables of all sets.
    // On failure the details and energies files are not written.
    if (!std::cout) {
      std::fprintf(stderr, "pairpot: error: cannot write the table to standard output\n");
      return 1;
    }
    if (!args.details.empty())
      WriteFile(args.details, [&](std::ostream& out) {
        // All sets share one file; the last argument is true for the first set and false for those
        // after it.
        for (size_t i = 0; i < results.size(); ++i) WriteDecoyDetails(out, results[i], i == 0);
      });
    if (!args.energies.empty())
      WriteFile(args.energies, [&](std::ostream& out) {
        for (size_t i = 0; i < results.size(); ++i) WriteDecoyEnergies(out, results[i], i == 0);
      });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Takes args by non-const reference because the choices of --part and --quiet are written into
// args.options before the run. Exit statuses follow RunDecoySets: 2 for arguments that cannot be
// used, 1 for a run or an output that failed.
int RunValidate(ValidateArguments& args) {
  if (!args.decoys.empty()) return RunDecoySets(args);
  ValidationOptions& options = args.options;
  // Each half is switched off by the name of the other, so "all" leaves both on: "cv" gives true
  // and false, "corpus" false and true. The IsMember check on --part keeps other words from also
  // meaning both.
  options.crossValidation = args.part != "corpus";
  options.corpus = args.part != "cv";
  options.progress = args.quiet ? nullptr : &std::cerr;
  options.warnings = &std::cerr;
  try {
    const std::vector<PartScores> parts = RunValidation(options);
    WriteValidationTable(std::cout, parts, options);
    // Flushed before the test below, since an error such as a full disk may not show until the
    // buffered text is written out.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "pairpot: error: cannot write the table to standard output\n");
      return 1;
    }
    if (!args.details.empty())
      WriteFile(args.details, [&](std::ostream& out) { WriteValidationDetails(out, parts); });
  } catch (const std::invalid_argument& e) {
    // This handler has to stand before the one for std::exception, which is a base of
    // std::invalid_argument and would otherwise catch it and return 1.
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pairpot: error: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

void AddValidateCommand(CLI::App& app, int& status) {
  // The options are bound to fields of this object and the callback runs during parsing, after
  // this function has returned. The callback's copy of the shared pointer keeps the fields alive
  // until then; a local struct would leave the bindings dangling.
  auto args = std::make_shared<ValidateArguments>();
  ValidationOptions& o = args->options;
  CLI::App* command = app.add_subcommand(
      "validate",
      "Decoy benchmark: natives against shuffled sequences and noisy coordinates, or (with "
      "--decoys) how well a score ranks computed models");
  command
      ->add_option("--part", args->part,
                   "Which part: cv, cross-validation on the training structures; corpus, shipped "
                   "potentials on the independent structures; all, both (default: all)")
      ->check(CLI::IsMember({"cv", "corpus", "all"}));
  // With the delimiter, "--kinds cb,ca" arrives as two names.
  command
      ->add_option("--kinds", o.kinds,
                   "Comma-separated names of potentials in the potential directory "
                   "(default: cb,cb-directed,all,ca)")
      ->delimiter(',');
  command->add_option("--folds", o.folds, "Cross-validation folds, 2 or more (default: 10)")
      ->check(CLI::Range(2, 1000));
  command
      ->add_option("--shuffles", o.shuffles,
                   "Shuffled sequences per structure, 2 or more (default: 1000)")
      ->check(CLI::Range(2, 1000000));
  command
      ->add_option("--noise-copies", o.noiseCopies,
                   "Noisy copies per noise level (0.5, 1, 2, 4 A per coordinate), 1 or more "
                   "(default: 4)")
      ->check(CLI::Range(1, 1000));
  command->add_option("--seed", o.seed,
                      "Seed of every shuffle and noise draw (default: " +
                          std::to_string(defaultValidationSeed) + ")")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--training", o.trainingDirectory,
                      "Directory of training structures (default: data/training/structures)");
  command->add_option("--corpus", o.corpusDirectory,
                      "Directory of independent structures (default: data/corpus)");
  command->add_option("--potentials", o.potentialDirectory,
                      "Directory of the shipped potentials, KIND.pot (default: potentials)");
  command->add_option("--details", args->details,
                      "Also write one tab-separated row per part, kind and structure (with "
                      "--decoys: per set, score and target) to this file");
  // Kept so that --score and --energies can name it in needs(), which makes the parser refuse
  // either one without --decoys.
  CLI::Option* decoys =
      command->add_option("--decoys", args->decoys,
                   "Decoy-set directory (TARGET/native.pdb.gz and models, quality.tsv, optional "
                   "peers.tsv); repeatable. Runs the model-ranking benchmark instead of the "
                   "shuffles and noise")
      ->check(CLI::ExistingDirectory);
  // Without --decoys nothing reads them: refused rather than silently ignored.
  command
      ->add_option("--score", args->scores,
                   "With --decoys: a score to judge, as -p of `pairpot score` takes it (a "
                   "potential, a term file or a .score manifest); repeatable (default: the "
                   "default score of `pairpot score`, or POTENTIALS/default.score with "
                   "--potentials)")
      ->needs(decoys);
  command
      ->add_option("--energies", args->energies,
                   "With --decoys: write every structure's term energies and quality to this "
                   "file (the input of scripts/fit-score-weights.py)")
      ->needs(decoys);
  command->add_option("-j,--threads", args->threads, "With --decoys: worker threads (default: all cores)");
  command->add_flag("-q,--quiet", args->quiet, "No progress lines on standard error");
  // status is captured by reference, so the caller's variable must outlive parsing. It is left
  // untouched when this subcommand is not the one chosen.
  command->callback([args, &status] { status = RunValidate(*args); });
}

}  // namespace pairpot::cli
