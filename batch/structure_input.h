// Reading one input of a batch: a path (or "-" for standard input) becomes the models to score,
// or a short status word saying why there is nothing to score. Every subcommand, the Python
// module and the cluster shards read structures through here, so they agree on what a file holds.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "structure/chain.h"

namespace pairpot {

enum class ModelChoice { First, All, Merged };

struct InputOptions {
  ModelChoice models = ModelChoice::First;
  // Chains to keep; empty keeps every chain. Comma-separated names ("A,BB"); an entry that names
  // no chain of the file is read as a list of one-character identifiers ("AB" keeps A and B).
  // Every chain asked for must be in the file, or nothing is read (no-such-chain).
  std::string chains;
  bool labelIds = false;         // mmCIF: label_ identifiers instead of auth_ ones
  std::FILE* remarks = nullptr;  // the reader's per-record remarks, each starting with the path
  // Comparing structures atom by atom (lDDT): every residue with any heavy atom, coordinates as
  // the file gives them (structure/structure_read.h, ReadRules::everyAtom).
  bool everyAtom = false;
};

// One model ready to score. `model` is the file's number for it (PDB MODEL record, mmCIF
// pdbx_PDB_model_num), or its 1-based position when the file numbers none (0 when merged).
struct StructureModel {
  int model = 1;
  std::string chains;  // the chain identifiers it holds, in file order
  // The file's name of each chain in `chains`: the same character, except for mmCIF chains whose
  // names are longer than one character (see docs/input.md).
  std::vector<std::string> chainNames;
  std::unique_ptr<Chain> chain;  // holds only this model's (and the kept chains') residues
};

struct LoadedStructure {
  // "ok", or one word: missing, unreadable, corrupt-gzip, not-pdb, no-residues, bad-coordinates,
  // corrupt-mmcif, no-such-chain (structure/structure_file.h).
  std::string status = "ok";
  std::string message;  // for errors: what went wrong, naming the file
  std::vector<StructureModel> models;
  bool ok() const { return status == "ok"; }

  // Owns the path every chain borrows as its file name.
  std::unique_ptr<std::string> path;
};

// Reads PDB or mmCIF text (told apart by content), plain or gzip (told apart by its magic bytes),
// from a file or, for "-", from standard input.
LoadedStructure LoadStructure(const std::string& path, const InputOptions& options);

// A chain holding the residues of `source` for which keep(i) is true, atoms and all.
template <class Keep>
std::unique_ptr<Chain> CopyResidues(const Chain& source, Keep keep);

}  // namespace pairpot

#include "batch/structure_input_impl.h"
