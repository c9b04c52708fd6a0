// mmCIF atom sites as the PDB atom records they stand for, so that an mmCIF file's atoms are
// rewritten as a PDB file's are: every row of the models kept, hetero groups and all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "batch/structure_input.h"

namespace pairpot {

// ATOM/HETATM records framed by MODEL/ENDMDL, chains named by the one character `models` give
// them (other chains' names of more than one character get characters no chain uses), residues
// numbered by the auth_ identifiers or, with `labelIds`, the label_ ones, as the reader numbers
// them. Empty when the text is not CIF or holds no atom sites.
std::string MmcifAsPdbRecords(std::string_view text,
                              const std::vector<const StructureModel*>& models, bool labelIds);

}  // namespace pairpot
