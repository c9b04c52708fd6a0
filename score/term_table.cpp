// Term tables: cells of residues, evaluation, and the versioned, checksummed text file.
#include "score/term_table.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "score/checksummed_text.h"
#include "score/digest.h"
#include "score/residue_geometry.h"
#include "structure/aminoacid.h"
#include "structure/residue.h"

namespace pairpot {
namespace {

constexpr const char* magic = "pairpot-term";

// Maps [-180, 180) onto equal bins: with 36 bins, -55 gives 125 / 360 * 36 = 12.5, so bin 12. The
// clamps catch an angle just under 180 whose product rounds up to the bin count.
int AngleBin(double degrees, int bins) {
  int bin = static_cast<int>(std::floor((degrees + 180.0) / 360.0 * bins));
  if (bin < 0) bin = 0;
  if (bin >= bins) bin = bins - 1;
  return bin;
}

// 17 significant digits bring back the same double when read, so a table that is read and written
// again keeps its values.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

const char* TermKindName(TermKind kind) {
  return kind == TermKind::Torsion ? "torsion" : "burial";
}

const char* TermReferenceName(TermReference reference) {
  return reference == TermReference::Uniform ? "uniform" : "pooled";
}

// Throws std::invalid_argument, which knows no file; Read catches it and adds the path and line.
TermReference TermReferenceFromName(const std::string& name) {
  if (name == "uniform") return TermReference::Uniform;
  if (name == "pooled") return TermReference::Pooled;
  throw std::invalid_argument("unknown term reference \"" + name + "\" (uniform or pooled)");
}

TermKind TermKindFromName(const std::string& name) {
  if (name == "torsion") return TermKind::Torsion;
  if (name == "burial") return TermKind::Burial;
  throw std::invalid_argument("unknown term kind \"" + name + "\" (torsion or burial)");
}

// A cell of -1 means the residue cannot be placed, for want of a torsion angle or a C-beta
// position, and Evaluate passes over it.
std::vector<int> TermTable::CellsOf(Residue** residues, int residueCount) const {
  std::vector<int> cells(residueCount, -1);
  if (kind == TermKind::Torsion) {
    for (int i = 0; i < residueCount; ++i) {
      const auto phi = Phi(*residues[i]);
      const auto psi = Psi(*residues[i]);
      // Phi picks the row and psi the column: with 36 bins, phi bin 12 and psi bin 22 give cell 12
      // * 36 + 22 = 454. Files store values in this order, so swapping the two would misread them.
      if (phi && psi) cells[i] = AngleBin(*phi, bins) * bins + AngleBin(*psi, bins);
    }
  } else {
    const std::vector<int> counts = CbNeighbourCounts(residues, residueCount, radius);
    // The last bin collects every higher count: with 20 bins, 25 neighbours land in cell 19. A
    // count of -1 leaves the cell at -1.
    for (int i = 0; i < residueCount; ++i)
      if (counts[i] >= 0) cells[i] = counts[i] < bins ? counts[i] : bins - 1;
  }
  return cells;
}

// Each residue looks up one value by its amino acid type and cell, and the total is the plain sum
// of those values.
double TermTable::Evaluate(Residue** residues, int residueCount,
                           std::vector<double>* perResidue) const {
  const std::vector<int> cells = CellsOf(residues, residueCount);
  const int cellCount = Cells();
  if (perResidue) perResidue->assign(residueCount, 0.0);
  double total = 0.0;
  for (int i = 0; i < residueCount; ++i) {
    const int type = residues[i]->type;
    // A skipped residue adds nothing and keeps the 0 assigned above, so the shares still add up to
    // the total. The type test also keeps the index inside the table.
    if (cells[i] < 0 || type < 0 || type >= standardAaCount) continue;
    const double value = values[static_cast<size_t>(type) * cellCount + cells[i]];
    total += value;
    if (perResidue) (*perResidue)[i] = value;
  }
  return total;
}

// Read expects these lines in this order, and the checksum covers this exact text, so a change
// here needs the same change in Read and a new format version.
std::string TermTable::Body() const {
  std::ostringstream out;
  out << magic << ' ' << termFormatVersion << '\n';
  out << "kind " << TermKindName(kind) << '\n';
  out << "name " << name << '\n';
  out << "structures " << structures << '\n';
  out << "residues " << residues << '\n';
  out << "bins " << bins << '\n';
  out << "radius " << Number(radius) << '\n';
  out << "reference " << TermReferenceName(reference) << '\n';
  out << "prior " << Number(prior) << '\n';
  out << "values " << standardAaCount << ' ' << Cells() << '\n';
  const int cellCount = Cells();
  for (int type = 0; type < standardAaCount; ++type) {
    // Rows follow AA3List order, which must agree with the residue type numbers Evaluate uses as
    // row index.
    out << AA3List[type];
    for (int c = 0; c < cellCount; ++c)
      out << ' ' << Number(values[static_cast<size_t>(type) * cellCount + c]);
    out << '\n';
  }
  return out.str();
}

std::string TermTable::Checksum(const std::string& body) {
  return Sha256Hex(body);
}

// The size is checked first because Body indexes values by type and cell and would run past the
// end of a shorter vector.
void TermTable::Write(const std::string& path) const {
  if (values.size() != static_cast<size_t>(standardAaCount) * Cells())
    throw std::runtime_error(path + ": the table does not match its bins");
  WriteChecksummedText(path, Body());
}

TermTable TermTable::Read(const std::string& path) {
  const ChecksummedText text = SplitChecksum(ReadTextFile(path), path, "a pairpot term file");
  TextFields fields(text.body, path);
  auto wrong = [&](const std::string& what) { return fields.Wrong(what); };
  auto field = [&](const char* key) { return fields.Field(key); };
  auto integer = [&](const std::string& value) { return fields.Integer(value); };
  auto real = [&](const std::string& value) { return fields.Real(value); };

  const std::string version = field(magic);
  // The version is tested before the checksum, so a file of another version is reported as that
  // and not as damaged.
  if (integer(version) != termFormatVersion)
    throw wrong("term file version " + version + "; this pairpot reads version " +
                std::to_string(termFormatVersion));
  // No further field is interpreted until the contents match their checksum.
  if (!text.Intact())
    throw std::runtime_error(path + ": checksum does not match the contents (changed or cut short)");
  TermTable table;
  try {
    table.kind = TermKindFromName(field("kind"));
  } catch (const std::invalid_argument& e) {
    throw wrong(e.what());
  }
  table.name = field("name");
  table.structures = static_cast<int>(fields.IntegerIn(field("structures"), 0, INT_MAX));
  table.residues = integer(field("residues"));
  // The wide range only makes the cast to int lossless; the real limits follow once all header
  // fields are read.
  table.bins = static_cast<int>(fields.IntegerIn(field("bins"), INT_MIN, INT_MAX));
  table.radius = real(field("radius"));
  try {
    table.reference = TermReferenceFromName(field("reference"));
  } catch (const std::invalid_argument& e) {
    throw wrong(e.what());
  }
  table.prior = real(field("prior"));
  // At 3600 bins the largest torsion cell is 3600 * 3600 - 1 = 12959999, which still fits an int.
  if (table.bins < 1 || table.bins > 3600) throw wrong("bins out of range");
  std::istringstream shape(field("values"));
  int types = 0, cells = 0;
  // Checked before the reserve below, so the file's own numbers cannot ask for more memory than
  // the bins allow.
  if (!(shape >> types >> cells) || types != standardAaCount || cells != table.Cells())
    throw wrong("table shape does not match the kind and bins");
  table.values.reserve(static_cast<size_t>(types) * cells);
  for (int type = 0; type < types; ++type) {
    std::string line;
    if (!fields.NextLine(line)) throw wrong("table cut short");
    std::istringstream row(line);
    std::string label, value;
    row >> label;
    // The label guards the row order: values are stored by position, so swapped rows would
    // otherwise give one amino acid another's energies.
    if (label != AA3List[type]) throw wrong("expected the row of " + std::string(AA3List[type]));
    for (int c = 0; c < cells; ++c) {
      if (!(row >> value)) throw wrong("row has fewer than " + std::to_string(cells) + " values");
      table.values.push_back(real(value));
    }
    // A surplus value means the row is not the declared shape, so it is refused rather than
    // dropped.
    if (row >> value) throw wrong("row has more than " + std::to_string(cells) + " values");
  }
  return table;
}

}  // namespace pairpot
