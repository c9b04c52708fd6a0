// Reading one structure input whole: a path (or "-" for standard input) becomes one chain holding
// every model and chain, or a short status word saying why there is nothing to read. PDB or mmCIF
// text (told apart by content), plain or gzip (told apart by its magic bytes). The structure
// loader, `build` and `validate` read through here, so they agree on what a file holds.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "structure/chain.h"

namespace pairpot {

struct StructureFileOptions {
  bool labelIds = false;         // mmCIF: label_ identifiers instead of auth_ ones
  std::FILE* remarks = nullptr;  // the reader's per-record remarks, each starting with the path
  bool everyAtom = false;        // ReadRules::everyAtom: for comparing structures atom by atom
};

struct StructureFile {
  // "ok", or one word: missing, unreadable, corrupt-gzip, not-pdb, no-residues, bad-coordinates,
  // corrupt-mmcif.
  std::string status = "ok";
  std::string message;  // for errors: what went wrong, naming the file
  bool ok() const { return status == "ok"; }

  std::unique_ptr<std::string> path;  // owned here; the chain borrows it as its file name
  std::unique_ptr<Chain> chain;       // every model and chain read; null on error
  bool mmcif = false;
  // mmCIF: each chain read, in file order, as the character the chain stores and the file's name.
  std::vector<std::pair<char, std::string>> chainNames;
  // The file's number of each model, by model index (0 where it gives none).
  std::vector<int> modelNumbers;
  // Residues kept without their N (a C-alpha trace or another reduced model).
  int residuesWithoutN = 0;
};

StructureFile ReadStructureFile(const std::string& path, const StructureFileOptions& options);

}  // namespace pairpot
