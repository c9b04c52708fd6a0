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
#include "batch/output_file.h"
#include "potential/validation.h"

namespace pairpot::cli {
namespace {

struct ValidateArguments {
  ValidationOptions options;
  std::string part = "all";
  std::string details;
  bool quiet = false;
};

// Through OutputFile: a failed run leaves no half-written file and replaces nothing it should not.
void WriteDetails(const std::string& path, const std::vector<PartScores>& parts) {
  std::ostringstream text;
  WriteValidationDetails(text, parts);
  const std::string bytes = text.str();
  OutputFile out(path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size())
    throw std::runtime_error(path + ": write failed");
  out.Commit();
}

int RunValidate(ValidateArguments& args) {
  ValidationOptions& options = args.options;
  options.crossValidation = args.part != "corpus";
  options.corpus = args.part != "cv";
  options.progress = args.quiet ? nullptr : &std::cerr;
  options.warnings = &std::cerr;
  try {
    const std::vector<PartScores> parts = RunValidation(options);
    WriteValidationTable(std::cout, parts, options);
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "pairpot: error: cannot write the table to standard output\n");
      return 1;
    }
    if (!args.details.empty()) WriteDetails(args.details, parts);
  } catch (const std::invalid_argument& e) {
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
  auto args = std::make_shared<ValidateArguments>();
  ValidationOptions& o = args->options;
  CLI::App* command = app.add_subcommand(
      "validate", "Decoy benchmark: natives against shuffled sequences and noisy coordinates");
  command
      ->add_option("--part", args->part,
                   "Which part: cv, cross-validation on the training structures; corpus, shipped "
                   "potentials on the independent structures; all, both (default: all)")
      ->check(CLI::IsMember({"cv", "corpus", "all"}));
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
                      "Also write one tab-separated row per part, kind and structure to this file");
  command->add_flag("-q,--quiet", args->quiet, "No progress lines on standard error");
  command->callback([args, &status] { status = RunValidate(*args); });
}

}  // namespace pairpot::cli
