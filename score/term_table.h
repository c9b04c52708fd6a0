// Knowledge-based terms beyond pair tables: an energy per residue type and per bin of one
// residue property (backbone torsions, C-beta burial), with their own small text file format.
#pragma once

#include <string>
#include <vector>

class Residue;

namespace pairpot {

constexpr int termFormatVersion = 1;

enum class TermKind {
  Torsion,  // bin: (phi, psi) on a grid of equal angle bins
  Burial,   // bin: the number of other C-betas within `radius` of the residue's C-beta
};

// What a type's distribution over the cells is compared with.
enum class TermReference {
  Uniform,  // every cell alike: the term also judges the structure's overall shape
  Pooled,   // all residue types together: the term judges only which type sits where
};
const char* TermReferenceName(TermReference reference);
TermReference TermReferenceFromName(const std::string& name);  // throws std::invalid_argument

// "torsion" or "burial"; the names the file and the command line use.
const char* TermKindName(TermKind kind);
// Throws std::invalid_argument for an unknown name.
TermKind TermKindFromName(const std::string& name);

struct TermTable {
  TermKind kind = TermKind::Torsion;
  std::string name;
  int structures = 0;      // training structures counted
  long long residues = 0;  // residues counted (those with a defined bin)
  int bins = 36;           // torsion: bins per angle (bins x bins cells); burial: count bins
  double radius = 10.0;    // burial only, A
  TermReference reference = TermReference::Uniform;
  double prior = 0.0;      // smoothing of each type's counts (term_builder.h)
  std::vector<double> values;  // [type 0..19][cell], kT; what the checksum covers (as text)

  int Cells() const { return kind == TermKind::Torsion ? bins * bins : bins; }

  // The cell of residue i of the array, or -1 when the residue has none (a terminus or chain
  // break for torsions, no C-beta position for burial).
  std::vector<int> CellsOf(Residue** residues, int residueCount) const;

  // The term's energy of one structure's residues: the sum of the values of their cells. When
  // perResidue is given it receives each residue's value (0 for one without a cell).
  double Evaluate(Residue** residues, int residueCount,
                  std::vector<double>* perResidue = nullptr) const;

  // Writes the text file (written beside the target and renamed). Throws std::runtime_error
  // naming the file when it cannot be written.
  void Write(const std::string& path) const;
  // Reads and verifies a file. Throws std::runtime_error naming the file (and the line) when it
  // cannot be read, is of another version, or its checksum does not match its contents.
  static TermTable Read(const std::string& path);

  // The file's text without the checksum line, and the checksum that line carries.
  std::string Body() const;
  static std::string Checksum(const std::string& body);
};

}  // namespace pairpot
