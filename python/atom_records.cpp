// Mirrors the PDB reader's grouping of atom records (structure/chain_read.cpp) on atoms given as
// fields rather than text: the same residue keys, type and slot lookup, hydrogen and
// alternate-location rules, and the reader's own FinalizeResidue to close each residue.
#include "python/atom_records.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "structure/chain.h"

namespace pairpot::python {
namespace {

using ResidueKey = std::tuple<char, int, char>;  // chain identifier, number, insertion code

// Coordinates are kept at the single precision the file format carries, as the reader does.
double ToSingle(double value) {
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
    return std::copysign(std::numeric_limits<double>::infinity(), value);
  return static_cast<float>(value);
}

// Columns 18-20 of the record against a catalogue name.
bool ResidueNameIs(const std::string& name, const char* threeLetter) {
  return name.size() <= 3 && (name + "   ").compare(0, 3, threeLetter, 3) == 0;
}

int ResidueTypeOf(const std::string& name) {
  for (int type = 0; type < aaCatalogueSize; ++type)
    if (ResidueNameIs(name, Chain::aa[type].threeLetter)) return type;
  return -1;
}

// The reader takes the name from column 14 to the first blank of columns 15-16.
int SlotOf(const std::array<char, 4>& field, int residueType) {
  const int nameLength = field[2] == ' ' ? 1 : field[3] == ' ' ? 2 : 3;
  const Aminoacid& row = Chain::aa[residueType];
  for (int slot = 0; slot < row.nAtoms; ++slot) {
    const char* name = row.atomNames[slot];
    if (static_cast<int>(std::strlen(name)) == nameLength &&
        std::memcmp(field.data() + 1, name, nameLength) == 0)
      return slot;
  }
  return -1;
}

class Grouping {
 public:
  explicit Grouping(Chain& chain) : chain(chain) {}
  void Add(const AtomRecords& atoms, size_t i);
  void Finish();

 private:
  void Close() { chain.FinalizeResidue(foundAtoms, residueType, firstSlot); }
  void NoteShort(int number) {
    chain.shortResNumbers.push_back(number);
    ++chain.shortCount;
  }

  Chain& chain;
  int foundAtoms = 0;
  int residueType = -1;  // -1: no residue open
  int firstSlot = 0;
  int lastNumber = -1;
  char lastInsertion = ' ';
  char lastChainId = ' ';
  ResidueKey lastClosed{};
  ResidueKey previous{};  // key of the last atom processed to the end
};

void Grouping::Add(const AtomRecords& atoms, size_t i) {
  const std::array<char, 4>& field = atoms.nameField[i];
  if (field[0] == 'H' || field[1] == 'H') return;
  chain.modelCount = atoms.model[i];

  const char chainId = atoms.chainId[i];
  const int number = atoms.number[i];
  const char insertion = atoms.insertion[i];
  const ResidueKey key{chainId, number, insertion};
  if (residueType != -1 &&
      (number != lastNumber || insertion != lastInsertion || chainId != lastChainId)) {
    Close();
    lastClosed = previous;
    NoteShort(lastNumber);
  }
  lastNumber = number;
  lastInsertion = insertion;
  lastChainId = chainId;

  // Atoms after a completed residue (OXT, alternate locations) are dropped.
  if (chain.residueCount > 0 && key == lastClosed) return;

  if (residueType == -1) {
    residueType = ResidueTypeOf(atoms.residueName[i]);
    if (residueType == -1) return;
  }
  const int slot = SlotOf(field, residueType);
  if (slot == -1) return;
  if (slot == 6 && residueType == selenomethionineType) residueType = methionineType;

  // The first occurrence of an atom wins, so of alternate locations the first listed is kept.
  if (!chain.slotSeen[slot]) {
    chain.pendingSlot.push_back(slot);
    chain.pendingX.push_back(ToSingle(atoms.x[i]));
    chain.pendingY.push_back(ToSingle(atoms.y[i]));
    chain.pendingZ.push_back(ToSingle(atoms.z[i]));
    chain.pendingBFactor.push_back(ToSingle(atoms.bFactor[i]));
    if (slot == 0) {
      const Aminoacid& row = Chain::aa[residueType];
      chain.resFirstAtom.push_back(firstSlot);
      chain.resNumber.push_back(number);
      chain.resInsertion.push_back(insertion);
      chain.resOneLetter.push_back(row.oneLetter[0]);
      chain.resChainId.push_back(chainId);
      chain.resModel.push_back(chain.modelCount);
      chain.resName.push_back(row.threeLetter);
      chain.resType.push_back(residueType == selenomethionineType ? methionineType : residueType);
    }
    chain.slotSeen[slot] = 1;
    ++chain.atomCount;
    ++foundAtoms;
  }

  if (foundAtoms == Chain::aa[residueType].nAtoms) {
    Close();
    lastClosed = key;
  }
  previous = key;
}

void Grouping::Finish() {
  if (foundAtoms > 0) {
    NoteShort(chain.resNumber.empty() ? -1 : chain.resNumber.back());
    Close();
  }
  chain.atomCount = static_cast<int>(chain.atomX.size());
}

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

std::unique_ptr<Chain> ChainFromAtoms(const AtomRecords& atoms, const char* fileName) {
  auto chain = std::make_unique<Chain>('*', fileName);
  chain->remarks = nullptr;
  std::memset(chain->slotSeen, 0, sizeof chain->slotSeen);
  Grouping grouping(*chain);
  int models = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    models = std::max(models, atoms.model[i] + 1);
    if (atoms.hetero[i] && !ResidueNameIs(atoms.residueName[i], "MSE")) continue;
    grouping.Add(atoms, i);
  }
  grouping.Finish();
  chain->modelCount = std::max(models, 1);
  return chain;
}

}  // namespace pairpot::python
