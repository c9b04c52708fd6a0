// The amino-acid catalogue: residue types, their heavy atoms in slot order, and atom-type numbering.
#pragma once

constexpr int aaCatalogueSize = 21;  // 20 amino acids and selenomethionine (read-only row 20)
constexpr int standardAaCount = 20;
constexpr int maxResidueAtoms = 14;  // tryptophan fills every slot
constexpr int atomTypeCount = 167;   // heavy-atom types of the 20 standard residues
constexpr int glycineType = 7;
constexpr int methionineType = 12;
constexpr int selenomethionineType = 20;

extern const char AA1List[aaCatalogueSize][2];
extern const char AA3List[aaCatalogueSize][4];
extern const int sizeList[aaCatalogueSize];
extern const char atomsList[aaCatalogueSize][maxResidueAtoms][4];

// First atom type of each standard residue type: the running sum of sizeList.
extern const int firstAtomTypeList[standardAaCount];

class Aminoacid {
 public:
  char oneLetter[2];
  char threeLetter[4];
  int nAtoms;
  char atomNames[maxResidueAtoms][4];

  // Makes this entry a copy of catalogue row i (0..20, unchecked).
  void Set(int i);
};

// Atom type of slot s of residue type r (r in 0..19).
inline int AtomTypeOf(int residueType, int slot) { return firstAtomTypeList[residueType] + slot; }
