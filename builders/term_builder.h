// Deriving torsion and burial terms from structures: integer counts per residue type and cell,
// merged freely, then turned into energies in kT units against a reference state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "score/term_table.h"

class Residue;

namespace pairpot {

struct TermOptions {
  TermKind kind = TermKind::Torsion;
  int bins = 36;          // torsion: 10 degree bins; burial: 0..bins-1 neighbours, last open
  double radius = 10.0;   // burial neighbour radius, A
  TermReference reference = TermReference::Uniform;  // burial: pooled by default
  // Torsion: pseudo-observations of the pooled distribution added to each type's counts, so
  // that rare types fall back on what all types show rather than on noise (default 50).
  // Burial: pseudocount added to observed and expected counts (default 5).
  double prior = 50.0;
  std::string name;
  bool allModels = false;

  static TermOptions ForKind(TermKind kind);
  std::string Problem() const;  // empty when the options can be built
};

class TermCounts {
 public:
  explicit TermCounts(const TermOptions& options);  // throws std::invalid_argument
  void Add(Residue** residues, int residueCount);
  // Throws std::invalid_argument when the kinds or shapes differ.
  void Merge(const TermCounts& other);
  int64_t Count(int type, int cell) const { return counts[static_cast<size_t>(type) * cells + cell]; }
  const TermOptions& Options() const { return options; }
  int Cells() const { return cells; }

  int proteins = 0;
  int64_t residues = 0;

 private:
  TermOptions options;
  int cells;
  std::vector<int64_t> counts;  // [type][cell]
};

// Reads one structure file and adds it; throws std::runtime_error naming the file.
void AddStructureFile(TermCounts& counts, const std::string& path,
                      std::FILE* readerRemarks = stderr);

// The energies of the counts.
// Uniform reference (torsion default): p(c) pooled over types with one pseudocount per cell,
// p(c|t) = (n_t(c) + prior p(c)) / (n_t + prior), E = -ln(p(c|t) * cells), so that a residue in
// a region rare for its type costs, whatever other types do there.
// Pooled reference (burial default): E = -ln((n_t(c) + k) / (n_t N(c) / N + k)), k = prior:
// only how this type departs from the average residue at that burial.
TermTable MakeTermTable(const TermCounts& counts);

}  // namespace pairpot
