// Chain::ReadPDB: groups the atom records of PDB text into residues with one slot per heavy atom.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "structure/chain.h"
#include "structure/file_handle.h"
#include "structure/pdb_line.h"
#include "structure/whole_text.h"

namespace {

using pairpot::PdbLine;

// Large reads keep zlib's per-call overhead small next to inflating; callers read many files.
constexpr unsigned readBufferBytes = 256 * 1024;

// Reserved once, so appending an atom never reallocates inside a residue.
constexpr size_t initialResidues = 512;
constexpr size_t initialAtomSlots = 4096;

// Chain identifier, residue number and insertion code: columns 22-27. The chain identifier is
// part of it so that a chain starting with the number its predecessor ended on is still read.
using ResidueKey = std::array<char, 6>;

ResidueKey KeyOf(const PdbLine& line) {
  ResidueKey key;
  for (int k = 0; k < 6; ++k) key[k] = line.Column(22 + k);
  return key;
}

// Coordinates and B-factors are kept at single precision, the precision the format carries.
double ToSingle(double value) {
  // Converting a finite double beyond the float range is undefined; IEEE would give infinity.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) {
    return std::copysign(std::numeric_limits<double>::infinity(), value);
  }
  return static_cast<float>(value);
}

int ResidueTypeOf(const PdbLine& line) {
  for (int type = 0; type < aaCatalogueSize; ++type) {
    if (line.ColumnsEqual(18, std::string_view(Chain::aa[type].threeLetter, 3))) return type;
  }
  return -1;
}

// The name starts at column 14 and ends before the first blank of columns 15-16; column 13 holds
// the first letter of two-letter elements, which is why MSE's selenium reads as "E".
int SlotOf(const PdbLine& line, int residueType) {
  const int nameLength = line.Column(15) == ' ' ? 1 : line.Column(16) == ' ' ? 2 : 3;
  const Aminoacid& row = Chain::aa[residueType];
  for (int slot = 0; slot < row.nAtoms; ++slot) {
    // Names hold at most three characters and a NUL, so name[nameLength] is in bounds, and a
    // line's columns hold no NUL: this is strlen(name) == nameLength without a call per slot.
    const char* name = row.atomNames[slot];
    if (name[nameLength] == '\0' && line.ColumnsEqual(14, std::string_view(name, nameLength))) {
      return slot;
    }
  }
  return -1;
}

// The line loop's state for one ReadPDB call, and the handling of one atom record.
class AtomRecordReader {
 public:
  explicit AtomRecordReader(Chain& chain) : chain(chain) {}

  void Read(const PdbLine& line);
  void Finish();

 private:
  void ReportShort(int number) {
    chain.shortResNumbers.push_back(number);
    ++chain.shortCount;
    if (chain.remarks) std::fprintf(chain.remarks, "%s:\tshort:%s", chain.pdbCode, previous);
  }
  void Close() { chain.FinalizeResidue(foundAtoms, residueType, firstSlot); }

  Chain& chain;
  int foundAtoms = 0;
  int residueType = -1;  // -1: no residue open
  int firstSlot = 0;
  int lastNumber = -1;
  char lastInsertion = ' ';
  char lastChainId = ' ';
  ResidueKey lastClosed{};
  // The last atom line processed to the end; short diagnostics quote it.
  char previous[pairpot::pdbLineBufferSize] = {};
  int previousLength = 0;
};

void AtomRecordReader::Read(const PdbLine& line) {
  const char lineChainId = line.Column(22);
  if (chain.chainId != '*' && lineChainId != chain.chainId) return;
  if (line.Column(13) == 'H' || line.Column(14) == 'H') return;

  const int number = line.Integer(23, 26);
  const char insertion = line.Column(27);
  if (residueType != -1 &&
      (number != lastNumber || insertion != lastInsertion || lineChainId != lastChainId)) {
    Close();
    lastClosed = KeyOf(PdbLine(previous, previousLength));
    ReportShort(lastNumber);
  }
  lastNumber = number;
  lastInsertion = insertion;
  lastChainId = lineChainId;

  // Atoms after a completed residue (OXT, alternate locations) are dropped without a word.
  if (chain.residueCount > 0 && KeyOf(line) == lastClosed) return;

  if (residueType == -1) {
    residueType = ResidueTypeOf(line);
    if (residueType == -1) {
      if (chain.remarks) std::fprintf(chain.remarks, "%s:\tresid:%s", chain.pdbCode, line.text);
      return;
    }
  }
  const int slot = SlotOf(line, residueType);
  if (slot == -1) {
    if (chain.remarks) std::fprintf(chain.remarks, "%s:\tatom: %s", chain.pdbCode, line.text);
    return;
  }
  if (slot == 6 && residueType == selenomethionineType) residueType = methionineType;

  // The first occurrence of an atom wins, so of alternate locations the first listed is kept.
  if (!chain.slotSeen[slot]) {
    chain.pendingSlot.push_back(slot);
    chain.pendingX.push_back(ToSingle(line.Real(31, 38)));
    chain.pendingY.push_back(ToSingle(line.Real(39, 46)));
    chain.pendingZ.push_back(ToSingle(line.Real(47, 54)));
    chain.pendingBFactor.push_back(line.length > 66 ? ToSingle(line.Real(61, 66)) : 0.0);
    if (slot == 0) {
      const Aminoacid& row = Chain::aa[residueType];
      chain.resFirstAtom.push_back(firstSlot);
      chain.resNumber.push_back(number);
      chain.resInsertion.push_back(insertion);
      chain.resOneLetter.push_back(row.oneLetter[0]);
      chain.resChainId.push_back(lineChainId);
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
    lastClosed = KeyOf(line);
  }
  std::memcpy(previous, line.text, line.length + 1);
  previousLength = line.length;
}

void AtomRecordReader::Finish() {
  if (foundAtoms > 0) {
    // The number quoted is that of the last residue given a row, which need not be this one.
    ReportShort(chain.resNumber.empty() ? -1 : chain.resNumber.back());
    Close();
  }
  if (chain.modelCount == 0) chain.modelCount = 1;
  chain.atomCount = static_cast<int>(chain.atomX.size());
}

// Calls piece(text) for each piece of `bytes` that gzgets would return into a buffer of
// pdbLineBufferSize: up to and including a line end, or pdbLineBufferSize - 1 bytes of a longer
// line. Stops when piece returns false.
template <class Piece>
void ForEachPiece(const std::vector<char>& bytes, Piece&& piece) {
  char buffer[pairpot::pdbLineBufferSize];
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    const size_t room = std::min<size_t>(end - at, sizeof buffer - 1);
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', room));
    const size_t length = lineEnd ? lineEnd - at + 1 : room;
    std::memcpy(buffer, at, length);
    buffer[length] = '\0';
    at += length;
    if (!piece(buffer)) return;
  }
}

}  // namespace

int Chain::ReadPDB() {
  std::memset(slotSeen, 0, sizeof slotSeen);
  // The fast path reads the whole file into memory (one buffer per thread, kept between files);
  // what it cannot read is streamed through zlib, which also reports damage.
  thread_local std::vector<char> text;
  const bool whole = pairpot::ReadWholeText(fileName, text);
  pairpot::GzFilePtr file;
  if (!whole) {
    file.reset(gzopen(fileName, "r"));
    if (!file) return 0;
    gzbuffer(file.get(), readBufferBytes);
  }
  residueCount = 0;
  atomCount = 0;

  for (auto* pending : {&pendingX, &pendingY, &pendingZ, &pendingBFactor}) {
    pending->reserve(maxResidueAtoms);
  }
  pendingSlot.reserve(maxResidueAtoms);
  for (auto* perAtom : {&atomX, &atomY, &atomZ, &atomBFactor}) perAtom->reserve(initialAtomSlots);
  atomMissing.reserve(initialAtomSlots);
  resFirstAtom.reserve(initialResidues);
  resNumber.reserve(initialResidues);
  resModel.reserve(initialResidues);
  resType.reserve(initialResidues);
  resName.reserve(initialResidues);
  resInsertion.reserve(initialResidues);
  resOneLetter.reserve(initialResidues);
  resChainId.reserve(initialResidues);

  AtomRecordReader atoms(*this);
  // False at the end record, which ends the reading.
  auto readLine = [&](const PdbLine& line) {
    if (line.StartsWith("REMARK   2 RESOLUTION")) {
      resolution = line.ColumnsEqual(24, "NOT") ? -1.0 : line.RealFrom(24);
    } else if (line.StartsWith("ENDMDL")) {
      ++modelCount;
    } else if ((line.length == 4 && line.StartsWith("END")) || line.StartsWith("END   ")) {
      return false;
    } else if (line.StartsWith("ATOM") ||
               (line.StartsWith("HETATM") && line.ColumnsEqual(18, "MSE"))) {
      atoms.Read(line);
    }
    return true;
  };

  if (whole) {
    // The same pieces the streaming reads below give.
    ForEachPiece(text, [&](const char* piece) { return readLine(PdbLine(piece)); });
    atoms.Finish();
    return 1;
  }
  char buffer[pairpot::pdbLineBufferSize];
  while (gzgets(file.get(), buffer, sizeof buffer) != nullptr) {
    if (!readLine(PdbLine(buffer))) break;
  }

  // A directory, a corrupt gzip stream or one cut short stops gzgets like the end of the file
  // does; only zlib's error state tells a partial structure from a whole one.
  int zlibError = Z_OK;
  gzerror(file.get(), &zlibError);
  file.reset();

  atoms.Finish();
  return zlibError == Z_OK ? 1 : 0;
}

int Chain::FinalizeResidue(int& foundAtoms, int& residueType, int& firstSlot) {
  const size_t pendingCount = pendingSlot.size();
  if (slotSeen[0] && slotSeen[1]) {
    const int slotCount = aa[residueType].nAtoms;
    atomBFactor.insert(atomBFactor.end(), slotCount, 999.0);
    atomMissing.insert(atomMissing.end(), slotCount, 1);
    atomX.insert(atomX.end(), slotCount, 0.0);
    atomY.insert(atomY.end(), slotCount, 0.0);
    atomZ.insert(atomZ.end(), slotCount, 0.0);
    for (size_t j = 0; j < pendingCount; ++j) {
      const int index = firstSlot + pendingSlot[j];
      atomBFactor[index] = pendingBFactor[j];
      atomX[index] = pendingX[j];
      atomY[index] = pendingY[j];
      atomZ[index] = pendingZ[j];
      atomMissing[index] = 0;
    }
    firstSlot += slotCount;
    ++residueCount;
  } else {
    // Without N or CA the residue cannot be placed; its row exists only if N was read.
    if (slotSeen[0]) {
      resOneLetter.pop_back();
      resChainId.pop_back();
      resModel.pop_back();
      resNumber.pop_back();
      resName.pop_back();
      resInsertion.pop_back();
      resFirstAtom.pop_back();
      resType.pop_back();
    }
    atomCount -= static_cast<int>(pendingCount);
  }
  pendingBFactor.clear();
  pendingX.clear();
  pendingY.clear();
  pendingZ.clear();
  pendingSlot.clear();
  std::memset(slotSeen, 0, sizeof slotSeen);
  residueType = -1;
  foundAtoms = 0;
  return 1;
}
