// The realistic decoy benchmark: computed models of each target with a quality per model (a
// decoy-set directory), scored and judged by how well the score finds the native and orders the
// models; published scores of the same models (peers.tsv) are judged by the same code.
//
// Layout: DIR/<target>/native.pdb.gz and model files, DIR/quality.tsv (target, model, quality
// columns; a column whose name holds "rmsd" is lower-is-better, every other higher-is-better),
// optionally DIR/peers.tsv (target, model, one column per published score named
// "NAME(lower_is_better)" or "NAME(higher_is_better)").
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pairpot {

struct QualityColumn {
  std::string name;
  bool higherIsBetter = true;
};

struct DecoyTarget {
  std::string name;
  std::string nativePath;  // empty when the target has no native.pdb.gz
  std::vector<std::string> models;      // file names as quality.tsv gives them
  std::vector<std::string> modelPaths;  // of models whose file exists
  std::vector<std::vector<double>> quality;  // [model][column]
  std::vector<double> nativePeers;               // [peer]; not a number when absent
  std::vector<std::vector<double>> modelPeers;   // [model][peer]
};

struct DecoySet {
  std::string name;  // the directory's own name
  std::vector<QualityColumn> columns;
  std::vector<QualityColumn> peers;  // published scores; higherIsBetter from the column name
  std::vector<DecoyTarget> targets;
  int lossColumn = 0;  // the column top-1 loss is measured in: gdt_ts where there is one
};

// Reads the directory's tables and finds the files. Models listed without a file, and files
// not listed, are reported to `warnings` (null: silent) and left out. Throws
// std::runtime_error naming the file and line when a table cannot be read.
DecoySet ReadDecoySet(const std::string& directory, std::ostream* warnings);

// What one score does on one target. Scores are lower-is-better.
struct TargetFigures {
  std::string target;
  int models = 0;
  bool hasNative = false;
  bool nativeBest = false;  // native strictly below every model
  double z = 0;             // (mean of models - native) / sd of models: positive is good
  std::vector<double> r, rho;  // per quality column, signed so that positive is good
  double top1Loss = 0;         // quality lost by taking the model the score ranks first
};

// Judges one target's scores (lower is better; not-a-number scores are left out).
TargetFigures JudgeTarget(const DecoySet& set, const DecoyTarget& target, double nativeScore,
                          const std::vector<double>& modelScores);

struct ScoreFigures {
  std::string score;
  bool published = false;
  std::vector<std::string> termNames;  // ours only
  std::vector<TargetFigures> targets;
  // Ours only, per target: the native's and each model's term energies and total (last).
  std::vector<std::vector<double>> nativeTerms;
  std::vector<std::vector<std::vector<double>>> modelTerms;
};

struct DecoySetResult {
  DecoySet set;
  std::vector<ScoreFigures> scores;  // ours in the order given, then the published ones
};

struct DecoyBenchmarkOptions {
  std::string directory;
  std::vector<std::string> scores;  // .score manifests or .pot files
  unsigned threads = 0;             // 0: all cores
  std::ostream* progress = nullptr;
  std::ostream* warnings = nullptr;
};

DecoySetResult RunDecoyBenchmark(const DecoyBenchmarkOptions& options);

// Summary: one row per score (means over targets), as a Markdown table with a heading line.
void WriteDecoyTable(std::ostream& out, const DecoySetResult& result);
// One tab-separated row per score and target, with a header line.
void WriteDecoyDetails(std::ostream& out, const DecoySetResult& result, bool header);
// One tab-separated row per structure with its quality and every term of our scores: the input
// of the weight fit (scripts/fit-score-weights.py).
void WriteDecoyEnergies(std::ostream& out, const DecoySetResult& result, bool header);

}  // namespace pairpot
