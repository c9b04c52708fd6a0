// Reading the atom sites of mmCIF (PDBx) text into a chain, by the same rules as PDB records.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "structure/structure_read.h"

class Chain;

namespace pairpot {

struct MmcifRead {
  // The parser's message (file, line and column) when the text is not valid CIF; nothing is read.
  std::string error;
  bool hasAtomSites = false;
  // Each chain read, in file order: the one character the chain stores, and the file's name.
  std::vector<std::pair<char, std::string>> chains;
};

// Chains and residue numbers come from the auth_ identifiers (those PDB files and viewers show),
// or from the label_ ones when `labelIds` is set. A chain keeps its name when every chain's name
// is one character; otherwise each name longer than one character gets, in file order, the first
// character of A-Z, a-z, 0-9 (then other printable ones) that no chain of the file uses.
MmcifRead ReadMmcifText(Chain& chain, std::string_view text, bool labelIds, ReadReport& report);

}  // namespace pairpot
