// Reading a structure into a Chain from a file or from memory, telling apart why a read failed:
// the entry points behind Chain::ReadPDB and the batch loader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Chain;

namespace pairpot {

// What a read saw besides the atoms it stored: enough for a caller to say why a structure has
// nothing to score. The PDB text's own conversion is applied whatever the report says, so
// Chain::ReadPDB reads as it always has.
// How far the reader goes beyond the PDB text's original column rules. All off: Chain::ReadPDB's
// reading, unchanged. The structure loader turns them on for the files that tools other than
// the archive write (docs/input.md).
struct ReadRules {
  // Protonation and disulfide variants (HIE, CYX, ASH, ...) read as their standard residue.
  bool residueVariants = false;
  // Atom names taken from columns 13-16 wherever they start, hydrogens told from the element
  // column or the name, and the names other force fields give some atoms (ILE CD, OT1).
  bool writerAtomNames = false;
  // Residues kept with their CA alone: C-alpha traces and other reduced models.
  bool keepWithoutN = false;
  // Each remark one whole line, whatever the record quoted held.
  bool lineRemarks = false;
  // Structures compared atom by atom (lDDT): a residue kept with whatever heavy atoms it has, and
  // coordinates as the text gives them rather than at single precision.
  bool everyAtom = false;
};

struct ReadReport {
  // PDB file reader: stop before the first record when the text opens with an mmCIF data block.
  bool stopAtMmcif = false;
  ReadRules rules;

  bool looksLikeMmcif = false;
  long atomRecords = 0;  // atom records seen, read or not (ATOM, HETATM, mmCIF atom sites)
  // The number the file gives each model (PDB MODEL records, mmCIF pdbx_PDB_model_num), by model
  // index; shorter than the model count, or 0, where a model has none.
  std::vector<int> modelNumbers;
  // The first stored atom whose coordinate is not a finite number (PDB's overflow marker
  // "********", "nan", a blank or "?" field): where it is, to follow the path (":12" for a line,
  // ": _atom_site.id 7"), and the field's text. Empty `badCoordinateAt` when all were numbers.
  std::string badCoordinateAt;
  std::string badCoordinate;

  // Why a file read stopped early: cannot open (errno), cannot read (errno), or zlib's verdict on
  // a corrupt or cut-short gzip stream.
  enum class Failure { None, Open, Read, Gzip };
  Failure failure = Failure::None;
  std::string failureText;
};

// Reads the PDB text of chain.fileName, plain or gzip, as Chain::ReadPDB does. False when the file
// cannot be opened or read to its end (report.failure says which).
bool ReadPdbFile(Chain& chain, ReadReport& report);

// Reads PDB text held in memory (already uncompressed), line by line exactly as from a file.
void ReadPdbText(Chain& chain, std::string_view text, ReadReport& report);

// True when the text's first line that is neither blank nor a comment opens an mmCIF data block,
// or is an mmCIF loop or item whose data_ line is missing (StartsMmcifWithoutBlock).
bool LooksLikeMmcif(std::string_view text);
// True when that line is "loop_" or a "_tag": mmCIF text that lost its data_ line.
bool StartsMmcifWithoutBlock(std::string_view text);

}  // namespace pairpot
