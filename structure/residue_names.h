// Names that files from simulation and modelling tools give residues and atoms, beyond those of
// the archive's PDB and mmCIF files: the variants the structure loader reads (docs/input.md).
#pragma once

#include <string_view>

namespace pairpot {

struct ResidueVariant {
  const char* name;
  const char* standard;
};
// Protonation, charge and disulfide states, each read as its standard residue.
inline constexpr ResidueVariant residueVariants[] = {
    {"HID", "HIS"}, {"HIE", "HIS"}, {"HIP", "HIS"}, {"HSD", "HIS"}, {"HSE", "HIS"},
    {"HSP", "HIS"}, {"HIH", "HIS"}, {"CYX", "CYS"}, {"CYM", "CYS"}, {"ASH", "ASP"},
    {"GLH", "GLU"}, {"LYN", "LYS"}, {"ARN", "ARG"}, {"TYM", "TYR"},
};

// Catalogue index of a standard name (0..20), or of the residue a variant stands for; -1 when
// neither. `variants` off: the catalogue's names only.
int ResidueTypeOfName(std::string_view name, bool variants);

// Slot of an atom name (blanks already trimmed) in a residue type's row, also under the names
// other force fields use (ILE CD for CD1, OT1/OC1 for O, SE of MSE), or -1.
int SlotOfWriterName(std::string_view name, int residueType);

// Whether an atom is a hydrogen (or deuterium), told from its element when the file gives one,
// otherwise from the name: its first letter after any leading digits ("1HG1", "HG12").
bool IsWriterHydrogen(std::string_view name, std::string_view element);

// The text without leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

}  // namespace pairpot
