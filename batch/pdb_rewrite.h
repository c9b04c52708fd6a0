// A PDB file's own atom records, rewritten with a value per scored residue in the B-factor
// column: every atom of the models written stays (terminal oxygens, hydrogens, atoms of
// residues the reader set aside, hetero groups), serials run on through TER records, and a TER
// closes each chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/residue_profile.h"

namespace pairpot {

// Whether the text is PDB records rather than mmCIF (which starts its first block with data_).
bool LooksLikePdb(std::string_view text);

// `values[m][i]` goes to the atoms of residue i of `profiles[m]`, found by chain, number and
// insertion code in the models of the file that `models[m]` was read from (by the reader's model
// numbers; a merged model, numbered 0, takes every model of the file, its residues in file
// order). Atoms of residues with no value get `unscored`. Models are framed by MODEL/ENDMDL
// when there are several.
std::string RewrittenPdbRecords(std::string_view text,
                                const std::vector<const StructureModel*>& models,
                                const std::vector<const ResidueProfile*>& profiles,
                                const std::vector<std::vector<double>>& values, double unscored);

}  // namespace pairpot
