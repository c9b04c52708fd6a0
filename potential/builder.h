// Deriving a pair potential from structures: pair counts gathered with the scoring engine's own
// rules, turned into energies in kT units by a pseudocount or a sparse-data correction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Energy;
class Residue;

namespace pairpot {

enum class Averaging { Pseudocount = 0, Sippl = 1 };

struct BuildOptions {
  int atomType = 4;  // potential kind 0..4 (as stored in the file, without the sign)
  bool directed = false;
  int chainSeparationMin = 3;
  int chainSeparationMax = -1;
  int chainDependent = 0;
  double minDistance = 0.0;
  double maxDistance = 15.0;
  int nBins = 30;
  double maxApplicabilityDistance = 15.0;
  Averaging averaging = Averaging::Sippl;
  double sigma = 1.0 / 50.0;  // weight of the observed distribution per pair, sparse-data scheme
  double pseudocount = 1.0;   // added to every count, pseudocount scheme
  std::string name;
  bool allModels = false;  // count every model rather than the first only
};

// Observed pair counts N_ab(r) per orientation class, plus the totals the file header records.
class PairCounts {
 public:
  explicit PairCounts(const BuildOptions& options);

  // Counts the covered pairs of one structure's residues (as Chain::MkRes gives them; the
  // first model only unless options.allModels). For the CB kind this places virtual C-betas.
  void Add(Residue** residues, int residueCount);

  // Count of pairs of types a, b (indices within one orientation block) at `bin`.
  int64_t Count(int orientation, int a, int b, int bin) const;

  int proteins = 0;
  double atoms = 0;  // taking-part atoms counted
  double pairs = 0;  // pairs counted
  const BuildOptions& Options() const { return options; }
  int BlockSize() const { return blockSize; }
  int Classes() const { return classes; }

 private:
  BuildOptions options;
  int blockSize;
  int classes;
  std::vector<int64_t> counts;  // [class][a][b][bin]
};

// The potential of the counts: parameters from the options, energies by the chosen scheme,
// +infinity where no pair of any type was seen in a bin, 0 outside the diagonal blocks.
std::unique_ptr<Energy> MakePotential(const PairCounts& counts);

}  // namespace pairpot
