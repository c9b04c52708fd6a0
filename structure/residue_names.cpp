#include "structure/residue_names.h"

#include "structure/chain.h"

namespace pairpot {

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

int ResidueTypeOfName(std::string_view name, bool variants) {
  for (int type = 0; type < aaCatalogueSize; ++type) {
    if (name == std::string_view(Chain::aa[type].threeLetter, 3)) return type;
  }
  if (!variants) return -1;
  for (const ResidueVariant& variant : residueVariants) {
    if (name == variant.name) return ResidueTypeOfName(variant.standard, false);
  }
  return -1;
}

int SlotOfWriterName(std::string_view name, int residueType) {
  const Aminoacid& row = Chain::aa[residueType];
  for (int slot = 0; slot < row.nAtoms; ++slot) {
    if (name == row.atomNames[slot]) return slot;
  }
  // The catalogue names MSE's selenium by what the PDB columns leave of it.
  if (residueType == selenomethionineType && name == "SE") return 6;
  if (residueType == 9 && name == "CD") return 7;  // isoleucine's CD1
  // A C-terminal carboxylate's first oxygen stands for O, as OXT's partner does in PDB files.
  if (name == "OT1" || name == "OC1") return 3;
  return -1;
}

bool IsWriterHydrogen(std::string_view name, std::string_view element) {
  element = TrimBlanks(element);
  if (!element.empty() && element.find_first_not_of("0123456789+-") != std::string_view::npos) {
    return element == "H" || element == "D" || element == "h" || element == "d";
  }
  const size_t first = name.find_first_not_of("0123456789");
  return first != std::string_view::npos && (name[first] == 'H' || name[first] == 'D');
}

}  // namespace pairpot
