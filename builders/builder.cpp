// Pair counts from structures through the shared pair engine, and the energies made from them.
#include "builders/builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "score/atom_needs.h"
#include "potential/energy.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/structure_file.h"

namespace pairpot {
namespace {

constexpr size_t nameCapacity = sizeof(Energy::Name);

}  // namespace

const char* AveragingName(Averaging averaging) {
  switch (averaging) {
    case Averaging::Pseudocount:
      return "pseudocount";
    case Averaging::Sippl:
      return "sippl";
    case Averaging::IdealGas:
      return "ideal-gas";
  }
  return "unknown";
}

BuildOptions BuildOptions::ForKind(PotentialKind kind, bool directed) {
  BuildOptions options;
  options.atomType = static_cast<int>(kind);
  options.directed = directed;
  // Residues one or two apart along the chain are held at their distances by bond geometry, so
  // their pairs say nothing about packing; from three apart on, the counts follow the fold.
  options.chainSeparationMin = 3;
  options.chainSeparationMax = -1;
  // Both partners credited, and residues of different chains pair like residues of one: a
  // contact across an interface is packed by the same forces as one inside a chain.
  options.chainDependent = 0;
  options.minDistance = 0.0;
  if (kind == PotentialKind::AllAtoms) {
    // 167 x 167 cells: 20 bins of 0.5 A keep the table at 4.5 MB, and atom contacts beyond
    // 10 A are mostly mediated by the atoms in between.
    options.maxDistance = 10.0;
    options.nBins = 20;
  } else {
    // One point per residue: 15 A still sees the residue's first and second coordination
    // shells, which is where burial shows.
    options.maxDistance = 15.0;
    options.nBins = 30;
  }
  options.maxApplicabilityDistance = options.maxDistance;
  return options;
}

std::string BuildOptions::Problem() const {
  if (atomType != 0 && atomType != 1 && atomType != 4)
    return "kind " + std::to_string(atomType) + " has no atoms that take part (use 0, 1 or 4)";
  if (directed && atomType == 0)
    return "a directed CA potential cannot be stored: the file marks a directed potential by a "
           "negative kind, and kind 0 has none";
  if (chainSeparationMin < 0)
    return "chain separation minimum " + std::to_string(chainSeparationMin) + " is negative";
  if (chainSeparationMax < -1)
    return "chain separation maximum " + std::to_string(chainSeparationMax) +
           " is neither -1 (no limit) nor a separation";
  if (chainSeparationMax != -1 && chainSeparationMax < chainSeparationMin)
    return "chain separation maximum " + std::to_string(chainSeparationMax) +
           " is below the minimum " + std::to_string(chainSeparationMin) + ": no pair would count";
  if (nBins < 1) return "number of bins " + std::to_string(nBins) + " is not positive";
  // The width too must be finite: an infinite bin holds every pair, and scoring then has to
  // look at every pair of every structure.
  if (!std::isfinite(maxDistance - minDistance) || !(maxDistance > minDistance))
    return "distance range " + std::to_string(minDistance) + " to " + std::to_string(maxDistance) +
           " A is empty or not finite";
  if (std::isnan(maxApplicabilityDistance))
    return "maximal distance of applicability is not a number";
  if (averaging == Averaging::Sippl && !(sigma > 0 && std::isfinite(sigma)))
    return "sigma " + std::to_string(sigma) + " is not a positive number";
  if (averaging != Averaging::Sippl && !(pseudocount > 0 && std::isfinite(pseudocount)))
    return "pseudocount " + std::to_string(pseudocount) + " is not a positive number";
  if (averaging == Averaging::IdealGas && !(alpha >= 0 && std::isfinite(alpha)))
    return "ideal-gas exponent " + std::to_string(alpha) + " is not a non-negative number";
  if (averaging == Averaging::IdealGas && minDistance < 0)
    return "the ideal-gas reference needs distances from 0 up (minimum distance " +
           std::to_string(minDistance) + ")";
  if (std::isnan(cap)) return "cap is not a number";
  if (name.size() >= nameCapacity)
    return "name is " + std::to_string(name.size()) + " bytes long; the file holds at most " +
           std::to_string(nameCapacity - 1);
  return {};
}

PairRules BuildOptions::Rules() const {
  PairRules rules;
  rules.kind = static_cast<PotentialKind>(atomType);
  rules.directed = directed;
  rules.chainSeparationMin = chainSeparationMin;
  rules.chainSeparationMax = chainSeparationMax;
  rules.chainDependent = chainDependent;
  rules.minDistance = minDistance;
  rules.nBins = nBins;
  // The same expression the loader uses, so counting and scoring bin a distance alike.
  rules.binWidth = (maxDistance - minDistance) / nBins;
  // Counted as every front end but the two-argument scorer scores.
  rules.separationScope = SeparationScope::Chain;
  return rules;
}

PairCounts::PairCounts(const BuildOptions& options) : options(options) {
  if (const std::string problem = options.Problem(); !problem.empty())
    throw std::invalid_argument(problem);
  blockSize = kindTypeCounts[options.atomType];
  classes = options.directed ? 3 : 1;
  counts.assign(static_cast<size_t>(classes) * blockSize * blockSize * options.nBins, 0);
}

void PairCounts::Add(Residue** residues, int residueCount) {
  // Residues come in reading order, so the first model is a prefix of the array.
  int counted = residueCount;
  if (!options.allModels)
    for (counted = 0; counted < residueCount; ++counted)
      if (residues[counted]->model != residues[0]->model) break;
  if (counted > 0) {
    AddPairs(PairEngine(options.Rules(), residues, counted));
  } else {
    ++proteins;
  }
}

void PairCounts::Add(const Chain& chain) {
  int counted = chain.residueCount;
  if (!options.allModels)
    for (counted = 0; counted < chain.residueCount; ++counted)
      if (chain.resModel[counted] != chain.resModel[0]) break;
  if (counted > 0) {
    AddPairs(PairEngine(options.Rules(), chain, counted));
  } else {
    ++proteins;
  }
}

void PairCounts::AddPairs(const PairEngine& engine) {
  const int shift = blockSize;
  int64_t visited = 0;
  if (options.directed) {
    engine.ForEachPair([&](const CreditedPair& pair) {
      const int offset = pair.orientation * shift;
      ++counts[Index(pair.orientation, pair.row - offset, pair.column - offset, pair.bin)];
      ++visited;
    });
  } else {
    // One orientation block: both credits of a pair straight from its types. An all-atom count
    // table is larger than a core's cache, so each pair's two counts are prefetched and raised
    // a few pairs later, letting the misses of many pairs overlap (counts add up in any order).
    constexpr size_t queueLength = 16;
    int64_t* queue[2 * queueLength] = {};
    size_t queued = 0;
    int64_t ignored = 0;  // stands for a credit the rules leave out
    engine.ForEachAtomPair([&](const AtomPair& pair) {
      int64_t* forward = pair.forward ? &counts[Index(0, pair.type, pair.partnerType, pair.bin)]
                                      : &ignored;
      int64_t* backward = pair.backward ? &counts[Index(0, pair.partnerType, pair.type, pair.bin)]
                                        : &ignored;
      __builtin_prefetch(forward, 1);
      __builtin_prefetch(backward, 1);
      int64_t** slot = queue + 2 * (queued++ % queueLength);
      if (queued > queueLength) ++*slot[0], ++*slot[1];
      slot[0] = forward, slot[1] = backward;
      visited += pair.forward + pair.backward;
    });
    const size_t pending = std::min(queued, queueLength);
    for (size_t k = queued - pending; k < queued; ++k) {
      int64_t** slot = queue + 2 * (k % queueLength);
      ++*slot[0], ++*slot[1];
    }
  }
  ++proteins;
  atoms += engine.TakingPartAtomCount();
  pairs += static_cast<double>(visited);
}

void PairCounts::Merge(const PairCounts& other) {
  if (other.blockSize != blockSize || other.classes != classes ||
      other.options.nBins != options.nBins)
    throw std::invalid_argument("PairCounts::Merge: counts of a different table shape");
  for (size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
  proteins += other.proteins;
  atoms += other.atoms;
  pairs += other.pairs;
}

void PairCounts::SetTable(std::vector<int64_t> table) {
  if (table.size() != counts.size())
    throw std::invalid_argument("PairCounts::SetTable: " + std::to_string(table.size()) +
                                " counts for a table of " + std::to_string(counts.size()));
  counts = std::move(table);
}

void AddStructureFile(PairCounts& counts, const std::string& path, std::FILE* readerRemarks) {
  const StructureFile file = ReadStructureFile(path, {false, readerRemarks});
  if (!file.ok()) throw std::runtime_error(file.message + " (" + file.status + ")");
  const BuildOptions& options = counts.Options();
  const std::string missing =
      MissingAtoms(*file.chain, NeedOf(options.Rules().kind),
                   std::string(KindName(options.atomType, options.directed)) + " potential");
  if (!missing.empty()) throw std::runtime_error(path + ": " + missing + " (missing-atoms)");
  counts.Add(*file.chain);
}

std::unique_ptr<Energy> MakePotential(const PairCounts& counts) {
  const BuildOptions& options = counts.Options();
  auto energy = std::make_unique<Energy>();
  std::string name = options.name;
  if (name.empty())
    name = std::string(KindName(options.atomType, options.directed)) + " potential from " +
           std::to_string(counts.proteins) + " structures";
  std::strncpy(energy->Name, name.c_str(), nameCapacity - 1);
  energy->NProteins = counts.proteins;
  energy->AtomType = options.atomType;
  energy->Directed = options.directed;
  energy->ChainSeparationMin = options.chainSeparationMin;
  energy->ChainSeparationMax = options.chainSeparationMax;
  energy->ChainDependent = options.chainDependent;
  energy->separationScope = SeparationScope::Chain;  // scored as it was counted
  energy->MinDistance = options.minDistance;
  energy->MaxDistance = options.maxDistance;
  energy->NBins = options.nBins;
  energy->MaxApplicabilityDistance = options.maxApplicabilityDistance;
  energy->AveragingType = static_cast<int32_t>(options.averaging);
  energy->TotalAtoms = counts.atoms;
  energy->TotalAtomPairs = counts.pairs;
  energy->AllocateTables();

  const int p = counts.BlockSize();
  const int bins = options.nBins;
  constexpr double infinity = std::numeric_limits<double>::infinity();
  std::vector<int64_t> reference(bins);  // N(r), all type pairs of one class pooled
  std::vector<int64_t> cellTotal;        // m_ab over the bins, for the cells of one class
  for (int c = 0; c < counts.Classes(); ++c) {
    std::fill(reference.begin(), reference.end(), 0);
    cellTotal.assign(static_cast<size_t>(p) * p, 0);
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b)
        for (int r = 0; r < bins; ++r) {
          const int64_t n = counts.Count(c, a, b, r);
          reference[r] += n;
          cellTotal[static_cast<size_t>(a) * p + b] += n;
        }
    int64_t referenceTotal = 0;  // M = sum over r of N(r)
    for (int r = 0; r < bins; ++r) referenceTotal += reference[r];

    // Every value below is formed from integer counts in one fixed expression per cell, so the
    // same counts always give the same bytes.
    const double cellsInClass = static_cast<double>(p) * p;
    const double width = (options.maxDistance - options.minDistance) / bins;
    const double cutoffCentre = options.minDistance + (bins - 0.5) * width;
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) {
        double* cell = energy->poten[a + c * p][b + c * p];
        const int64_t m = cellTotal[static_cast<size_t>(a) * p + b];
        for (int r = 0; r < bins; ++r) {
          // No pair of any type at this distance: closer than atoms ever come (or beyond what
          // the set shows at all); scoring counts such a bin as a fixed penalty.
          if (reference[r] == 0) {
            cell[r] = infinity;
            continue;
          }
          const double n = static_cast<double>(counts.Count(c, a, b, r));
          if (options.averaging == Averaging::IdealGas) {
            // Expected count n_ab(r_cut) (r / r_cut)^alpha, r the bin centre and r_cut the last
            // bin's; the pseudocount on both sides keeps sparse cells near 0 rather than at
            // the extremes a handful of pairs would give.
            const double q = options.pseudocount;
            const double centre = options.minDistance + (r + 0.5) * width;
            const double atCutoff = static_cast<double>(counts.Count(c, a, b, bins - 1));
            const double expected = atCutoff * std::pow(centre / cutoffCentre, options.alpha);
            cell[r] = -std::log((n + q) / (expected + q));
          } else if (options.averaging == Averaging::Sippl) {
            // m*sigma*f_ab/f with f_ab = n/m and f = N(r)/M; written without m so that a cell
            // never observed (m = 0) comes out as 0 rather than 0/0.
            const double ratio =
                n * static_cast<double>(referenceTotal) / static_cast<double>(reference[r]);
            cell[r] = std::log1p(static_cast<double>(m) * options.sigma) -
                      std::log1p(options.sigma * ratio);
          } else {
            // The reference is pooled from the pseudocounted cells, so a class with uniform
            // counts gives 0 everywhere: N'(r) = N(r) + k*q over the k cells of the class.
            const double q = options.pseudocount;
            const double observed = (n + q) / (static_cast<double>(m) + q * bins);
            const double pooled = (static_cast<double>(reference[r]) + q * cellsInClass) /
                                  (static_cast<double>(referenceTotal) + q * cellsInClass * bins);
            cell[r] = -std::log(observed / pooled);
          }
          if (cell[r] > options.cap) cell[r] = options.cap;
        }
      }
  }
  return energy;
}

}  // namespace pairpot
