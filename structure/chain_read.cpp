// Reading PDB text, from a file (plain or gzip) or from memory, into a chain's residues.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "structure/atom_records.h"
#include "structure/chain.h"
#include "structure/file_handle.h"
#include "structure/pdb_line.h"
#include "structure/residue_names.h"
#include "structure/structure_read.h"
#include "structure/whole_text.h"

namespace pairpot {
namespace {

// Large reads keep zlib's per-call overhead small next to inflating; callers read many files.
constexpr unsigned readBufferBytes = 256 * 1024;

// Chain identifier, residue number and insertion code: columns 22-27. The chain identifier is
// part of it so that a chain starting with the number its predecessor ended on is still read.
using LineKey = std::array<char, 6>;

LineKey KeyOf(const PdbLine& line) {
  LineKey key;
  for (int k = 0; k < 6; ++k) key[k] = line.Column(22 + k);
  return key;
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

// Columns 13-16 as a name without blanks, and the element of columns 77-78.
std::string_view NameOf(const PdbLine& line) {
  if (line.length < 13) return {};
  return TrimBlanks({line.text + 12, static_cast<size_t>(std::min(4, line.length - 12))});
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// IsWriterHydrogen on the record's columns, without building strings for every atom: the element
// of columns 77-78 when one is given, else the name's first character that is no digit.
bool WriterHydrogen(const PdbLine& line) {
  const char first = line.Column(77), second = line.Column(78);
  if (IsLetter(first) || IsLetter(second)) {
    if (IsLetter(first) && IsLetter(second)) return false;  // a two-letter element
    const char element = IsLetter(first) ? first : second;
    return element == 'H' || element == 'D' || element == 'h' || element == 'd';
  }
  for (int column = 13; column <= 16; ++column) {
    const char c = line.Column(column);
    if (c == ' ' || (c >= '0' && c <= '9')) continue;
    return c == 'H' || c == 'D';
  }
  return false;
}

// One atom record of PDB text, as the shared grouping rules see it.
class PdbAtom {
 public:
  PdbAtom(const PdbLine& line, long lineNumber, const ReadRules& rules)
      : line(line), lineNumber(lineNumber), rules(rules) {}

  char ChainId() const { return line.Column(22); }
  bool Hydrogen() const {
    // A writer that starts four-letter names in column 13 puts an arginine's NH1 there as
    // "NH1 ", whose column 14 is the H that the archive's layout reserves for hydrogens.
    if (rules.writerAtomNames) return WriterHydrogen(line);
    return line.Column(13) == 'H' || line.Column(14) == 'H';
  }
  int Number() const { return line.Integer(23, 26); }
  char Insertion() const { return line.Column(27); }
  LineKey ResidueKey() const { return KeyOf(line); }
  static LineKey EmptyKey() { return {' ', ' ', ' ', ' ', ' ', ' '}; }
  int ResidueType() const {
    if (!rules.residueVariants) return ResidueTypeOf(line);
    const char name[3] = {line.Column(18), line.Column(19), line.Column(20)};
    return ResidueTypeOfName({name, 3}, true);
  }
  int Slot(int residueType) const {
    if (!rules.writerAtomNames) return SlotOf(line, residueType);
    // Most names start in column 14 as the archive puts them, and are found the fast way; the
    // rest (a name from column 13, or another force field's name) by the writer rules. A name
    // from column 13 never goes the fast way: MSE's "CE  " would read there as its selenium.
    if (line.Column(13) == ' ') {
      const int slot = SlotOf(line, residueType);
      if (slot >= 0) return slot;
    }
    return SlotOfWriterName(NameOf(line), residueType);
  }
  std::string_view Quote() const { return {line.text, static_cast<size_t>(line.length)}; }

  // The PDB text's own conversion (strtod, 0.0 for what is not a number) is kept whatever the
  // answer, so that a caller that tolerates it reads exactly as before.
  bool Coordinates(double& x, double& y, double& z, double& bFactor) const {
    const bool xOk = line.RealChecked(31, 38, x);
    const bool yOk = line.RealChecked(39, 46, y);
    const bool zOk = line.RealChecked(47, 54, z);
    bFactor = line.length > 66 ? line.Real(61, 66) : 0.0;
    if (!xOk) x = line.Real(31, 38);
    if (!yOk) y = line.Real(39, 46);
    if (!zOk) z = line.Real(47, 54);
    return xOk && yOk && zOk;
  }
  std::string Where() const {
    std::string where = ":";
    return where.append(std::to_string(lineNumber));
  }
  std::string BadField() const {
    double ignored;
    for (int first : {31, 39, 47}) {
      if (!line.RealChecked(first, first + 7, ignored)) {
        std::string field;
        for (int column = first; column < first + 8; ++column) field += line.Column(column);
        const size_t start = field.find_first_not_of(" \t");
        const size_t end = field.find_last_not_of(" \t\r\n");
        return start == std::string::npos ? "" : field.substr(start, end - start + 1);
      }
    }
    return {};
  }

 private:
  const PdbLine& line;
  long lineNumber;
  const ReadRules& rules;
};

bool StartsMmcifBlock(std::string_view line) {
  static constexpr std::string_view tag = "data_";
  if (line.size() < tag.size()) return false;
  for (size_t k = 0; k < tag.size(); ++k) {
    // CIF keywords ignore case.
    const char c = line[k] >= 'A' && line[k] <= 'Z' ? static_cast<char>(line[k] | 0x20) : line[k];
    if (c != tag[k]) return false;
  }
  return true;
}

bool StartsMmcifItems(std::string_view line) {
  if (!line.empty() && line[0] == '_') return true;
  static constexpr std::string_view loop = "loop_";
  if (line.size() < loop.size()) return false;
  for (size_t k = 0; k < loop.size(); ++k) {
    const char c = line[k] >= 'A' && line[k] <= 'Z' ? static_cast<char>(line[k] | 0x20) : line[k];
    if (c != loop[k]) return false;
  }
  return true;
}

// The number of a MODEL record: columns 11-14 by the format, but some writers put it right after
// the keyword and others give it more digits, so the whole rest of the line is its field. Read
// within the line only (a short last line must not reach into an earlier one's bytes); 0, for
// "no number", when there is none or it does not fit.
int ModelNumber(const PdbLine& line) {
  std::string_view rest(line.text, static_cast<size_t>(line.length));
  rest.remove_prefix(std::min<size_t>(rest.size(), 6));
  const size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  rest.remove_prefix(start);
  int number = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  const bool fieldEnds =
      end == rest.data() + rest.size() || std::isspace(static_cast<unsigned char>(*end));
  if (error != std::errc() || !fieldEnds) return 0;
  return number;
}

// Blank lines and comments may precede an mmCIF file's data block.
bool IsPreamble(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || line[first] == '#';
}

// Runs the record dispatch over the lines `next` gives (each at most 255 characters, as one
// gzgets returns them, in `buffer` or in the source's own text), until the source ends or an END
// record.
template <class NextLine>
void ReadLines(Chain& chain, ReadReport& report, NextLine next) {
  std::memset(chain.slotSeen, 0, sizeof chain.slotSeen);
  chain.residueCount = 0;
  chain.atomCount = 0;
  ReserveChainArrays(chain);

  AtomRecordReader<PdbAtom, LineKey> atoms(chain, report);
  char buffer[pdbLineBufferSize];
  long lineNumber = 0;
  bool lineStart = true;  // a read that starts a line of the text (not the rest of a long one)
  bool sniffing = report.stopAtMmcif;
  PdbLine line(buffer, 0);
  while (next(buffer, line)) {
    if (lineStart) ++lineNumber;
    lineStart = line.length > 0 && line.text[line.length - 1] == '\n';
    if (sniffing) {
      const std::string_view text(line.text, static_cast<size_t>(line.length));
      if (StartsMmcifBlock(text) || StartsMmcifItems(text)) {
        report.looksLikeMmcif = true;
        return;
      }
      sniffing = IsPreamble({line.text, static_cast<size_t>(line.length)});
    }
    if (line.StartsWith("REMARK   2 RESOLUTION")) {
      chain.resolution = line.ColumnsEqual(24, "NOT") ? -1.0 : line.RealFrom(24);
    } else if (line.StartsWith("MODEL ")) {
      // The first MODEL record of each model (models are counted by their ENDMDL records).
      auto& numbers = report.modelNumbers;
      if (numbers.size() <= static_cast<size_t>(chain.modelCount)) {
        numbers.resize(chain.modelCount + 1, 0);
        numbers[chain.modelCount] = ModelNumber(line);
      }
    } else if (line.StartsWith("ENDMDL")) {
      ++chain.modelCount;
    } else if ((line.length == 4 && line.StartsWith("END")) || line.StartsWith("END   ")) {
      break;
    } else if (line.StartsWith("ATOM") ||
               (line.StartsWith("HETATM") && line.ColumnsEqual(18, "MSE"))) {
      atoms.Read(PdbAtom(line, lineNumber, report.rules));
    } else if (line.StartsWith("HETATM")) {
      ++report.atomRecords;  // not read, but a sign of a structure all the same
    }
  }
  atoms.Finish();
}

}  // namespace

void ReserveChainArrays(Chain& chain) {
  // Reserved once, so appending an atom never reallocates inside a residue.
  constexpr size_t initialResidues = 512;
  constexpr size_t initialAtomSlots = 4096;
  for (auto* pending : {&chain.pendingX, &chain.pendingY, &chain.pendingZ, &chain.pendingBFactor}) {
    pending->reserve(maxResidueAtoms);
  }
  chain.pendingSlot.reserve(maxResidueAtoms);
  for (auto* perAtom : {&chain.atomX, &chain.atomY, &chain.atomZ, &chain.atomBFactor}) {
    perAtom->reserve(initialAtomSlots);
  }
  chain.atomMissing.reserve(initialAtomSlots);
  chain.resFirstAtom.reserve(initialResidues);
  chain.resNumber.reserve(initialResidues);
  chain.resModel.reserve(initialResidues);
  chain.resType.reserve(initialResidues);
  chain.resName.reserve(initialResidues);
  chain.resInsertion.reserve(initialResidues);
  chain.resOneLetter.reserve(initialResidues);
  chain.resChainId.reserve(initialResidues);
}

bool ReadPdbFile(Chain& chain, ReadReport& report) {
  // The fast path reads the whole file into memory (one buffer per thread, kept between files);
  // what it cannot read is streamed through zlib, which also reports damage.
  thread_local std::vector<char> text;
  if (ReadWholeText(chain.fileName, text)) {
    ReadPdbText(chain, {text.data(), text.size()}, report);
    return true;
  }
  GzFilePtr file(gzopen(chain.fileName, "r"));
  if (!file) {
    report.failure = ReadReport::Failure::Open;
    // zlib leaves errno as open(2) set it, or 0 when it ran out of memory.
    report.failureText = std::strerror(errno ? errno : ENOMEM);
    return false;
  }
  gzbuffer(file.get(), readBufferBytes);
  ReadLines(chain, report, [&](char* buffer, PdbLine& line) {
    if (!gzgets(file.get(), buffer, pdbLineBufferSize)) return false;
    line = PdbLine(buffer);
    return true;
  });

  // A directory, a corrupt gzip stream or one cut short stops gzgets like the end of the file
  // does; only zlib's error state tells a partial structure from a whole one.
  int zlibError = Z_OK;
  const char* zlibText = gzerror(file.get(), &zlibError);
  if (zlibError == Z_ERRNO) {
    report.failure = ReadReport::Failure::Read;
    report.failureText = std::strerror(errno);
  } else if (zlibError != Z_OK) {
    report.failure = ReadReport::Failure::Gzip;
    report.failureText = zlibText;
  }
  return report.failure == ReadReport::Failure::None;
}

void ReadPdbText(Chain& chain, std::string_view text, ReadReport& report) {
  size_t position = 0;
  // A NUL byte ends the line it is in, as it ends a C string read by gzgets; text without one
  // (nearly all) is read in place, with no copy and no strlen per line.
  const bool inPlace = text.empty() || std::memchr(text.data(), '\0', text.size()) == nullptr;
  ReadLines(chain, report, [&](char* buffer, PdbLine& line) {
    if (position >= text.size()) return false;
    // As gzgets: up to 255 characters, up to and including the line end.
    const char* start = text.data() + position;
    const size_t limit = std::min(text.size() - position, size_t{pdbLineBufferSize - 1});
    const void* newline = std::memchr(start, '\n', limit);
    const size_t length = newline ? static_cast<const char*>(newline) - start + 1 : limit;
    position += length;
    if (inPlace) {
      line = PdbLine(start, static_cast<int>(length));
      return true;
    }
    std::memcpy(buffer, start, length);
    buffer[length] = '\0';
    line = PdbLine(buffer);
    return true;
  });
}

bool LooksLikeMmcif(std::string_view text) {
  size_t position = 0;
  while (position < text.size()) {
    const size_t end = text.find('\n', position);
    const std::string_view line = text.substr(
        position, end == std::string_view::npos ? std::string_view::npos : end - position + 1);
    if (StartsMmcifBlock(line) || StartsMmcifItems(line)) return true;
    if (!IsPreamble(line)) return false;
    if (end == std::string_view::npos) break;
    position = end + 1;
  }
  return false;
}

bool StartsMmcifWithoutBlock(std::string_view text) {
  size_t position = 0;
  while (position < text.size()) {
    const size_t end = text.find('\n', position);
    const std::string_view line = text.substr(
        position, end == std::string_view::npos ? std::string_view::npos : end - position + 1);
    if (!IsPreamble(line)) return StartsMmcifItems(line);
    if (end == std::string_view::npos) break;
    position = end + 1;
  }
  return false;
}

}  // namespace pairpot

int Chain::ReadPDB() {
  pairpot::ReadReport report;
  return pairpot::ReadPdbFile(*this, report) ? 1 : 0;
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
