// Term counts from structures and the energies made from them.
#include "builders/term_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "score/atom_needs.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"
#include "structure/structure_file.h"

namespace pairpot {

// Torsion keeps the defaults declared in TermOptions (36 bins, prior 50, uniform reference);
// burial replaces them here.
TermOptions TermOptions::ForKind(TermKind kind) {
  TermOptions options;
  options.kind = kind;
  if (kind == TermKind::Burial) {
    // A 10 A sphere around a C-beta holds up to about 40 others in a buried core.
    options.bins = 40;
    options.radius = 10.0;
    options.prior = 5.0;
    options.reference = TermReference::Pooled;
  }
  return options;
}

// Reports only the first failing check. The bins range comes first, so the modulo below never
// divides by zero.
std::string TermOptions::Problem() const {
  if (bins < 1 || bins > 3600) return "term bins " + std::to_string(bins) + " out of 1..3600";
  // 36 bins give 10 degree steps; 50 are refused, as 360 % 50 leaves 10.
  if (kind == TermKind::Torsion && 360 % bins != 0)
    return "torsion bins " + std::to_string(bins) + " do not divide 360 degrees evenly";
  // Written as a negated comparison so that NaN, which compares false, is refused too.
  if (kind == TermKind::Burial && !(radius > 0 && std::isfinite(radius)))
    return "burial radius is not a positive number";
  // A positive prior keeps the logarithms in MakeTermTable finite for cells with no counts.
  if (!(prior > 0 && std::isfinite(prior))) return "term prior is not a positive number";
  if (name.find('\n') != std::string::npos) return "term name holds a line break";
  return {};
}

TermCounts::TermCounts(const TermOptions& options) : options(options) {
  if (const std::string problem = options.Problem(); !problem.empty())
    throw std::invalid_argument(problem);
  // Torsion cells form a square grid: 36 bins make 1296 cells. Bins must divide 360, so the square
  // stays at or below 129600.
  cells = options.kind == TermKind::Torsion ? options.bins * options.bins : options.bins;
  counts.assign(static_cast<size_t>(standardAaCount) * cells, 0);
}

void TermCounts::Add(Residue** residues, int residueCount) {
  int counted = residueCount;
  // Counting stops at the first residue whose model differs from the first one's, so a model's
  // residues must be contiguous. An empty list never reads residues[0].
  if (!options.allModels)
    for (counted = 0; counted < residueCount; ++counted)
      if (residues[counted]->model != residues[0]->model) break;
  // This table carries only the shape CellsOf works from; its energies stay unset.
  TermTable shape;
  shape.kind = options.kind;
  shape.bins = options.bins;
  shape.radius = options.radius;
  const std::vector<int> cellOf = shape.CellsOf(residues, counted);
  for (int i = 0; i < counted; ++i) {
    const int type = residues[i]->type;
    // Residues without a cell or of a non-standard type are left out of both tallies, so the
    // residues total equals the sum of the counts.
    if (cellOf[i] < 0 || type < 0 || type >= standardAaCount) continue;
    ++counts[static_cast<size_t>(type) * cells + cellOf[i]];
    ++this->residues;
  }
  // Grows once per call, even when no residue was tallied or several models were.
  ++proteins;
}

// The check precedes the additions, so a refused merge changes nothing. Prior, reference and name
// are not compared: this object's own apply later.
void TermCounts::Merge(const TermCounts& other) {
  if (other.options.kind != options.kind || other.cells != cells ||
      other.options.radius != options.radius)
    throw std::invalid_argument("TermCounts::Merge: counts of a different term");
  for (size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
  proteins += other.proteins;
  residues += other.residues;
}

// Every failure throws before Add, leaving the counts as they were.
void AddStructureFile(TermCounts& counts, const std::string& path, std::FILE* readerRemarks) {
  StructureFile file = ReadStructureFile(path, {false, readerRemarks});
  if (!file.ok()) throw std::runtime_error(file.message + " (" + file.status + ")");
  const std::string missing =
      MissingAtoms(*file.chain, NeedOf(counts.Options().kind),
                   std::string(TermKindName(counts.Options().kind)) + " term");
  if (!missing.empty()) throw std::runtime_error(path + ": " + missing + " (missing-atoms)");
  Chain& chain = *file.chain;
  const ResidueList residues(chain);
  counts.Add(residues.get(), chain.residueCount);
}

TermTable MakeTermTable(const TermCounts& counts) {
  const TermOptions& options = counts.Options();
  const int cells = counts.Cells();
  TermTable table;
  table.kind = options.kind;
  table.name = options.name.empty() ? std::string(TermKindName(options.kind)) + " term from " +
                                          std::to_string(counts.proteins) + " structures"
                                    : options.name;
  table.structures = counts.proteins;
  table.residues = counts.residues;
  table.bins = options.bins;
  table.radius = options.kind == TermKind::Burial ? options.radius : 0.0;
  table.prior = options.prior;
  table.reference = options.reference;
  table.values.assign(static_cast<size_t>(standardAaCount) * cells, 0.0);

  // The sums over types must be complete before the first energy, since each cell's energy depends
  // on them.
  std::vector<int64_t> pooled(cells, 0);
  std::vector<int64_t> typeTotal(standardAaCount, 0);
  int64_t total = 0;
  for (int t = 0; t < standardAaCount; ++t)
    for (int c = 0; c < cells; ++c) {
      pooled[c] += counts.Count(t, c);
      typeTotal[t] += counts.Count(t, c);
    }
  for (int c = 0; c < cells; ++c) total += pooled[c];

  for (int t = 0; t < standardAaCount; ++t)
    for (int c = 0; c < cells; ++c) {
      const double n = static_cast<double>(counts.Count(t, c));
      // One extra count per cell keeps every share above zero and their sum at 1: with 4 cells, 96
      // residues and 9 in this cell, 10 / 100 = 0.1.
      const double pooledShare =
          (static_cast<double>(pooled[c]) + 1.0) / (static_cast<double>(total) + cells);
      double energy;
      if (options.reference == TermReference::Uniform) {
        // With that 0.1, prior 50 and a type seen 50 times but never here, (0 + 5) / 100 = 0.05. A
        // type never seen gets the pooled share itself.
        const double typeShare = (n + options.prior * pooledShare) /
                                 (static_cast<double>(typeTotal[t]) + options.prior);
        // Zero means an even spread over the cells; 0.05 * 4 = 0.2 costs about 1.61.
        energy = -std::log(typeShare * cells);
      } else {
        // A cell no residue reaches says nothing about the type: observed and expected both
        // come out as the pseudocount, and the energy as 0.
        const double expected = static_cast<double>(typeTotal[t]) *
                                static_cast<double>(pooled[c]) /
                                static_cast<double>(std::max<int64_t>(total, 1));
        // With 15 observed, 5 expected and prior 5, -ln(20 / 10) is about -0.69: more often than
        // average is favourable.
        energy = -std::log((n + options.prior) / (expected + options.prior));
      }
      table.values[static_cast<size_t>(t) * cells + c] = energy;
    }
  return table;
}

}  // namespace pairpot
