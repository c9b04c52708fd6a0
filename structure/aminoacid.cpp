// The amino-acid catalogue as constant tables, and Chain::aa built from them at compile time.
#include "structure/aminoacid.h"

#include "structure/chain.h"  // for Chain::aa

// Holds the residue catalogue as parallel tables that share one row index, the residue type, and
// joins them into Aminoacid rows. CatalogueRow gathers one row from the tables; the compiler runs
// it for each element of Chain::aa, and Aminoacid::Set runs it on demand. Reordering one table
// therefore means reordering the others and the type constants in the header. Rows 12 and 20 share
// the letter M, so only the three-letter name tells them apart.
constexpr char AA1List[aaCatalogueSize][2] = {"A", "R", "N", "D", "C", "Q", "E", "G", "H", "I", "L",
                                              "K", "M", "F", "P", "S", "T", "W", "Y", "V", "M"};

constexpr char AA3List[aaCatalogueSize][4] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                              "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                              "PRO", "SER", "THR", "TRP", "TYR", "VAL", "MSE"};

// Each entry must equal the number of names in the same row of atomsList: the record reader closes
// a residue once it has found this many atoms, and FinalizeResidue appends this many slots.
constexpr int sizeList[aaCatalogueSize] = {5, 11, 8,  8, 6, 9, 9,  4,  10, 8, 8,
                                           9, 8,  11, 7, 6, 7, 14, 12, 7,  8};

// MSE's selenium is "E": its name "SE" starts one column left of where the reader takes names.
constexpr char atomsList[aaCatalogueSize][maxResidueAtoms][4] = {
    {"N", "CA", "C", "O", "CB"},
    {"N", "CA", "C", "O", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2"},
    {"N", "CA", "C", "O", "CB", "CG", "OD1", "ND2"},
    {"N", "CA", "C", "O", "CB", "CG", "OD1", "OD2"},
    {"N", "CA", "C", "O", "CB", "SG"},
    {"N", "CA", "C", "O", "CB", "CG", "CD", "OE1", "NE2"},
    {"N", "CA", "C", "O", "CB", "CG", "CD", "OE1", "OE2"},
    {"N", "CA", "C", "O"},
    {"N", "CA", "C", "O", "CB", "CG", "ND1", "CD2", "CE1", "NE2"},
    {"N", "CA", "C", "O", "CB", "CG1", "CG2", "CD1"},
    {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2"},
    {"N", "CA", "C", "O", "CB", "CG", "CD", "CE", "NZ"},
    {"N", "CA", "C", "O", "CB", "CG", "SD", "CE"},
    {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ"},
    {"N", "CA", "C", "O", "CB", "CG", "CD"},
    {"N", "CA", "C", "O", "CB", "OG"},
    {"N", "CA", "C", "O", "CB", "OG1", "CG2"},
    {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "NE1", "CE2", "CE3", "CZ2", "CZ3", "CH2"},
    {"N", "CA", "C", "O", "CB", "CG", "CD1", "CD2", "CE1", "CE2", "CZ", "OH"},
    {"N", "CA", "C", "O", "CB", "CG1", "CG2"},
    {"N", "CA", "C", "O", "CB", "CG", "E", "CE"},
};

// Row 20 has no entry, so a residue type must be below standardAaCount here. Arginine starts at 5
// because alanine takes types 0 to 4; its CB, slot 4, is thus type 9.
constexpr int firstAtomTypeList[standardAaCount] = {0,  5,  16, 24,  32,  38,  47,  56,  60,  70,
                                                    78, 86, 95, 103, 114, 121, 127, 134, 148, 160};

namespace {

// Compares each start with the sum of the sizes before it, then the full sum with atomTypeCount:
// valine starts at 160 and adds 7, giving 167.
constexpr bool FirstAtomTypesAreRunningSums() {
  int sum = 0;
  for (int r = 0; r < standardAaCount; ++r) {
    if (firstAtomTypeList[r] != sum) return false;
    sum += sizeList[r];
  }
  return sum == atomTypeCount;
}
static_assert(FirstAtomTypesAreRunningSums());

// Bounded copy that pads with NUL, as strncpy does, but usable at compile time.
template <int N>
constexpr void CopyPadded(char (&to)[N], const char (&from)[N]) {
  bool ended = false;
  for (int k = 0; k < N; ++k) {
    // Once the terminator is met, the remaining characters become NUL too, so "N" fills its four
    // bytes as N and three NULs.
    if (from[k] == '\0') ended = true;
    to[k] = ended ? '\0' : from[k];
  }
}

constexpr Aminoacid CatalogueRow(int i) {
  Aminoacid row{};
  CopyPadded(row.oneLetter, AA1List[i]);
  CopyPadded(row.threeLetter, AA3List[i]);
  row.nAtoms = sizeList[i];
  // Copies all 14 slots; those past nAtoms are empty names.
  for (int j = 0; j < maxResidueAtoms; ++j) CopyPadded(row.atomNames[j], atomsList[i][j]);
  return row;
}

}  // namespace

void Aminoacid::Set(int i) {
  *this = CatalogueRow(i);
}

// Constant-initialised, so chains may be read on several threads without anyone filling it first.
constinit const Aminoacid Chain::aa[aaCatalogueSize] = {
    CatalogueRow(0),  CatalogueRow(1),  CatalogueRow(2),  CatalogueRow(3),  CatalogueRow(4),
    CatalogueRow(5),  CatalogueRow(6),  CatalogueRow(7),  CatalogueRow(8),  CatalogueRow(9),
    CatalogueRow(10), CatalogueRow(11), CatalogueRow(12), CatalogueRow(13), CatalogueRow(14),
    CatalogueRow(15), CatalogueRow(16), CatalogueRow(17), CatalogueRow(18), CatalogueRow(19),
    CatalogueRow(20)};
