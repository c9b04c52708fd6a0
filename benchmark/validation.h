// The decoy benchmark: how well potentials tell native structures from shuffled sequences on
// the native backbone and from coordinates with noise, by cross-validation on the training
// structures and with the shipped potentials on independent structures.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace pairpot {

constexpr uint64_t defaultValidationSeed = 20240917;

struct ValidationOptions {
  std::string trainingDirectory = "data/training/structures";
  std::string corpusDirectory = "data/corpus";
  // Holds <kind>.pot for every kind: the shipped potentials, whose header parameters the
  // cross-validation potentials are built with.
  std::string potentialDirectory = "potentials";
  std::vector<std::string> kinds = {"cb", "cb-directed", "all", "ca"};
  bool crossValidation = true;
  bool corpus = true;
  int folds = 10;
  int shuffles = 1000;
  uint64_t seed = defaultValidationSeed;
  std::vector<double> noiseLevels = {0.5, 1.0, 2.0, 4.0};  // per-coordinate sigma, A
  int noiseCopies = 4;                                     // noisy copies per level
  int longChain = 50;                // residues from which a structure counts as long
  std::ostream* progress = nullptr;  // one line per step; null for none
  std::ostream* warnings = nullptr;  // structures left out, potentials that do not match
};

// One structure under one potential.
struct StructureScore {
  std::string name;
  int residues = 0;
  double native = 0;     // the native sequence on its backbone
  double decoyMean = 0;  // of the shuffled sequences on the same backbone
  double decoySd = 0;
  int lowerDecoys = 0;          // shuffles scoring strictly below the native
  double zScore = 0;            // (native - decoyMean) / decoySd
  double noiseCorrelation = 0;  // Spearman, energy against noise level over native and copies
};

struct KindScores {
  std::string kind;
  std::vector<StructureScore> structures;
};

struct PartScores {
  std::string part;  // "cross-validation" or "corpus"
  std::vector<KindScores> kinds;
};

// Runs the parts the options ask for. Throws std::runtime_error naming the file or directory
// when an input cannot be read, std::invalid_argument for options that cannot be run.
std::vector<PartScores> RunValidation(const ValidationOptions& options);

// The summary as a Markdown table, one row per part and kind.
void WriteValidationTable(std::ostream& out, const std::vector<PartScores>& parts,
                          const ValidationOptions& options);

// One tab-separated row per part, kind and structure, with a header line.
void WriteValidationDetails(std::ostream& out, const std::vector<PartScores>& parts);

}  // namespace pairpot
