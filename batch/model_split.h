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
// a chain it does not name gets no entry. The chains borrow `whole`'s file name.
std::vector<StructureModel> SplitIntoModels(const Chain& whole, ModelChoice models,
                                            const std::optional<std::string>& keptIds,
                                            const std::vector<std::pair<char, std::string>>& names);

}  // namespace pairpot
