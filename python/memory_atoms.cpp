#include "python/memory_atoms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "structure/atom_records.h"
#include "structure/chain.h"
#include "structure/residue_names.h"
#include "structure/structure_read.h"

namespace pairpot::python {
namespace {

using MemoryKey = std::tuple<char, int, char>;  // chain identifier, number, insertion code

// Columns 18-20 of the record against a catalogue name.
bool ResidueNameIs(const std::string& name, const char* threeLetter) {
  return name.size() == 3 && name.compare(0, 3, threeLetter, 3) == 0;
}

// One atom of the records, as the shared grouping rules see it.
class MemoryAtom {
 public:
  MemoryAtom(const AtomRecords& atoms, size_t i) : atoms(atoms), i(i) {}

  char ChainId() const { return atoms.chainId[i]; }
  // Names and residues as files from simulation tools give them, read as structure files are.
  bool Hydrogen() const { return IsWriterHydrogen(Name(), {}); }
  int Number() const { return atoms.number[i]; }
  char Insertion() const { return atoms.insertion[i]; }
  MemoryKey ResidueKey() const { return {ChainId(), Number(), Insertion()}; }
  static MemoryKey EmptyKey() { return {' ', 0, ' '}; }

  int ResidueType() const { return ResidueTypeOfName(atoms.residueName[i], true); }
  int Slot(int residueType) const { return SlotOfWriterName(Name(), residueType); }

  bool Coordinates(double& x, double& y, double& z, double& bFactor) const {
    x = atoms.x[i];
    y = atoms.y[i];
    z = atoms.z[i];
    bFactor = std::isfinite(atoms.bFactor[i]) ? atoms.bFactor[i] : 0.0;
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
  }

  // Remarks are never printed for structures in memory.
  std::string_view Quote() const { return {}; }
  std::string Where() const { return ": atom " + std::to_string(i); }
  std::string BadField() const {
    for (double value : {atoms.x[i], atoms.y[i], atoms.z[i]})
      if (!std::isfinite(value)) return std::to_string(value);
    return {};
  }

 private:
  std::string_view Name() const {
    return TrimBlanks({atoms.nameField[i].data(), atoms.nameField[i].size()});
  }

  const AtomRecords& atoms;
  size_t i;
};

}  // namespace

std::array<char, 4> NameField(const std::string& name, const std::string& element) {
  if (name.size() > 4)
    throw std::invalid_argument("atom name '" + name + "' is longer than four characters");
  const bool twoLetterElement = element.empty() ? name == "SE" : element.size() == 2;
  const size_t column = name.size() == 4 || twoLetterElement ? 0 : 1;
  std::array<char, 4> field = {' ', ' ', ' ', ' '};
  std::copy_n(name.begin(), std::min(name.size(), 4 - column), field.begin() + column);
  return field;
}

std::unique_ptr<Chain> ChainFromAtoms(const AtomRecords& atoms, const char* fileName,
                                      bool everyAtom) {
  auto chain = std::make_unique<Chain>('*', fileName);
  chain->remarks = nullptr;
  std::memset(chain->slotSeen, 0, sizeof chain->slotSeen);
  ReserveChainArrays(*chain);
  ReadReport report;
  report.rules.everyAtom = everyAtom;
  AtomRecordReader<MemoryAtom, MemoryKey> reader(*chain, report);
  int models = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    // The model index stands for the ENDMDL records a file would hold before this atom.
    chain->modelCount = atoms.model[i];
    models = std::max(models, atoms.model[i] + 1);
    // PDB files hold protein atoms in ATOM records, selenomethionine also in HETATM ones.
    if (atoms.hetero[i] && !ResidueNameIs(atoms.residueName[i], "MSE")) continue;
    reader.Read(MemoryAtom(atoms, i));
  }
  reader.Finish();
  chain->modelCount = std::max(models, 1);
  if (!report.badCoordinateAt.empty())
    throw std::invalid_argument(std::string(fileName) + report.badCoordinateAt +
                                ": coordinate is not a number: " + report.badCoordinate);
  return chain;
}

}  // namespace pairpot::python
