// Choosing the models and chains to score from a structure read whole, the same way for a file
// and for a structure handed over in memory.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/structure_input.h"

namespace pairpot {

// The models `models` asks for, each with the residues of the chains whose identifiers are in
// `keptIds` (every chain when there is no list); a model left without residues is dropped.
// `names` pairs chain identifiers with the file's names for them (StructureModel::chainNames);
// a chain it does not name gets no entry. A model is numbered by `modelNumbers` (by model
// index; the file's MODEL numbers) where that gives a number, by its position otherwise. The
// chains borrow `whole`'s file name.
std::vector<StructureModel> SplitIntoModels(const Chain& whole, ModelChoice models,
                                            const std::optional<std::string>& keptIds,
                                            const std::vector<std::pair<char, std::string>>& names,
                                            const std::vector<int>& modelNumbers = {});

// Each chain identifier of the chain's residues, in file order, named by itself.
std::vector<std::pair<char, std::string>> ChainNamesOf(const Chain& whole);

// What a --chain list keeps: comma-separated entries, each a chain's name or, when it names no
// chain, a run of one-character identifiers ("AB" for A and B).
struct ChainSelection {
  std::string ids;                   // the characters the chain stores, of every chain kept
  std::vector<std::string> missing;  // entries (or characters of an entry) naming no chain
};
ChainSelection SelectChains(const std::string& requested,
                            const std::vector<std::pair<char, std::string>>& names);
// "no chain Z (chains: A, B)": what a selection with missing chains says.
std::string NoSuchChainMessage(const ChainSelection& selection,
                               const std::vector<std::pair<char, std::string>>& names);

}  // namespace pairpot
