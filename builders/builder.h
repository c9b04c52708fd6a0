// Deriving a pair potential from structures: pair counts gathered with the scoring engine's own
// rules, turned into energies in kT units by a pseudocount or a sparse-data correction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pairs/pair_engine.h"  // for PotentialKind, PairRules

class Energy;
class Residue;

namespace pairpot {

// Stored as the potential's AveragingType. IdealGas compares each type pair with its own count at
// the last bin scaled as (r / r_cut)^alpha: a finite ideal gas in a sphere of the chain's size,
// rather than with all type pairs pooled (which folds the packing of every type into the
// reference and washes out what tells a good model from a poor one).
enum class Averaging { Pseudocount = 0, Sippl = 1, IdealGas = 2 };

// "pseudocount", "sippl", "ideal-gas": the names the command line and reports use.
const char* AveragingName(Averaging averaging);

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
  double pseudocount = 1.0;   // added to every count, pseudocount and ideal-gas schemes
  double alpha = 1.61;        // ideal-gas exponent of the expected count's growth with r
  // Sparse cells of an ideal-gas table swing widely with a pseudocount of 1; 5 keeps them near 0.
  static constexpr double idealGasPseudocount = 5.0;
  // Finite entries above this are lowered to it (kT); +infinity stays. Large positive entries
  // come from pairs rare in natives, and a computed model's few such pairs say more about the
  // rarity than about its quality.
  double cap = std::numeric_limits<double>::infinity();
  std::string name;
  bool allModels = false;  // count every model rather than the first only

  // The defaults shipped for a kind (ranges, bins, separation window, chain rule); every
  // default potential in potentials/ is built from these.
  static BuildOptions ForKind(PotentialKind kind, bool directed = false);

  // Empty when the options describe a potential that can be built and stored; otherwise why
  // not, naming the offending setting.
  std::string Problem() const;

  // The pair rules these options give the shared engine: what scoring will cover.
  PairRules Rules() const;
};

// Observed pair counts N_ab(r) per orientation class, plus the totals the file header records.
// Counts are integers, so the order in which structures or pairs arrive cannot change a result.
class PairCounts {
 public:
  // Throws std::invalid_argument when options.Problem() is not empty.
  explicit PairCounts(const BuildOptions& options);

  // Counts the covered pairs of one structure's residues (as Chain::MkRes gives them; the
  // first model only unless options.allModels). For the CB kind this places virtual C-betas.
  void Add(Residue** residues, int residueCount);
  // The same counts straight from a chain's arrays, without residue objects (the chain is not
  // changed).
  void Add(const Chain& chain);

  // Adds the counts and totals of another set built with the same options (so a potential for
  // any union of structure sets can be made from per-set counts). Throws std::invalid_argument
  // when the table shapes differ.
  void Merge(const PairCounts& other);

  // Count of pairs of types a, b (indices within one orientation block) at `bin`.
  int64_t Count(int orientation, int a, int b, int bin) const {
    return counts[Index(orientation, a, b, bin)];
  }

  int proteins = 0;
  double atoms = 0;  // taking-part atoms counted
  double pairs = 0;  // pairs counted
  const BuildOptions& Options() const { return options; }
  int BlockSize() const { return blockSize; }
  int Classes() const { return classes; }

  // The whole table, [class][a][b][bin], for saving counts and reading them back (the counts
  // file); SetTable throws std::invalid_argument when the size does not fit these options.
  const std::vector<int64_t>& Table() const { return counts; }
  void SetTable(std::vector<int64_t> table);

 private:
  BuildOptions options;
  int blockSize;
  int classes;
  std::vector<int64_t> counts;  // [class][a][b][bin]

  void AddPairs(const PairEngine& engine);
  size_t Index(int orientation, int a, int b, int bin) const {
    return ((static_cast<size_t>(orientation) * blockSize + a) * blockSize + b) * options.nBins +
           bin;
  }
};

// Reads one structure file (PDB text, plain or gzip) and adds it to the counts. Throws
// std::runtime_error with a message naming the file when it cannot be opened or read, or holds
// no residue. The reader's per-record remarks go to `readerRemarks` (null: none).
void AddStructureFile(PairCounts& counts, const std::string& path,
                      std::FILE* readerRemarks = stderr);

// The potential of the counts: parameters from the options, energies by the chosen scheme,
// +infinity where no pair of any type was seen in a bin, 0 outside the diagonal blocks.
std::unique_ptr<Energy> MakePotential(const PairCounts& counts);

}  // namespace pairpot
