// The catalogue's rows, the bounded copies of Aminoacid::Set, and the atom-type numbering.
#include "structure/aminoacid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "structure/chain.h"

namespace {

// Builds the reference numbering for atom types: standard rows in catalogue order, and within a
// row its atoms in slot order, so a label's index is its type. Alanine's five atoms take 0 to 4
// and ARG.N gets 5. The tests below hold the catalogue to fixed rows and slots, check that Set
// copies a row byte for byte, and compare AtomTypeOf with this list.
std::vector<std::string> AtomTypeLabels() {
  std::vector<std::string> labels;
  for (int r = 0; r < standardAaCount; ++r) {
    for (int s = 0; s < Chain::aa[r].nAtoms; ++s) {
      labels.push_back(std::string(Chain::aa[r].threeLetter) + "." + Chain::aa[r].atomNames[s]);
    }
  }
  return labels;
}

TEST(Catalogue, RowsThatOtherCodeTestsByNumber) {
  const Aminoacid& gly = Chain::aa[glycineType];
  EXPECT_STREQ(gly.threeLetter, "GLY");
  EXPECT_EQ(gly.nAtoms, 4);
  EXPECT_STREQ(gly.atomNames[4], "");

  const Aminoacid& trp = Chain::aa[17];
  EXPECT_EQ(trp.nAtoms, maxResidueAtoms);
  EXPECT_STREQ(trp.atomNames[13], "CH2");

  EXPECT_STREQ(Chain::aa[methionineType].threeLetter, "MET");
  EXPECT_STREQ(Chain::aa[methionineType].atomNames[6], "SD");
  const Aminoacid& mse = Chain::aa[selenomethionineType];
  EXPECT_STREQ(mse.oneLetter, "M");
  EXPECT_STREQ(mse.threeLetter, "MSE");
  EXPECT_EQ(mse.nAtoms, 8);
  // Slot 6 holds the selenium here and SD in the methionine row, so a selenomethionine can be
  // stored as methionine without moving atoms.
  EXPECT_STREQ(mse.atomNames[6], "E");

  // The backbone slots every other part relies on.
  for (int r = 0; r < aaCatalogueSize; ++r) {
    SCOPED_TRACE(Chain::aa[r].threeLetter);
    EXPECT_STREQ(Chain::aa[r].atomNames[0], "N");
    EXPECT_STREQ(Chain::aa[r].atomNames[1], "CA");
    EXPECT_STREQ(Chain::aa[r].atomNames[2], "C");
    EXPECT_STREQ(Chain::aa[r].atomNames[3], "O");
    EXPECT_STREQ(Chain::aa[r].atomNames[4], r == glycineType ? "" : "CB");
  }
}

TEST(Catalogue, SetCopiesRowsWithNulPaddingOverAnyOldContent) {
  for (int r = 0; r < aaCatalogueSize; ++r) {
    SCOPED_TRACE(r);
    Aminoacid entry;
    // Every byte starts as a non-zero character, so one that Set leaves unwritten shows up in the
    // comparisons below.
    std::memset(&entry, 'x', sizeof entry);
    entry.Set(r);
    EXPECT_EQ(std::memcmp(&entry.oneLetter, &Chain::aa[r].oneLetter, sizeof entry.oneLetter), 0);
    // Four bytes cover the three letters and the terminating NUL.
    EXPECT_EQ(std::memcmp(&entry.threeLetter, &Chain::aa[r].threeLetter, 4), 0);
    EXPECT_EQ(entry.nAtoms, sizeList[r]);
    EXPECT_EQ(std::memcmp(entry.atomNames, atomsList[r], sizeof entry.atomNames), 0);
    EXPECT_EQ(std::memcmp(entry.atomNames, Chain::aa[r].atomNames, sizeof entry.atomNames), 0);
    for (int s = 0; s < maxResidueAtoms; ++s) {
      const bool used = s < entry.nAtoms;
      EXPECT_EQ(entry.atomNames[s][0] != '\0', used) << "slot " << s;
      // Runs from the end of the name to the fourth byte: one byte for "CG1", all four for an
      // unused slot.
      for (size_t k = std::strlen(entry.atomNames[s]); k < 4; ++k) {
        EXPECT_EQ(entry.atomNames[s][k], '\0') << "slot " << s;
      }
    }
  }
}

TEST(Catalogue, ChainsCountTheCatalogue) {
  Chain chain('*', "1abc.pdb");
  EXPECT_EQ(chain.aaCount, aaCatalogueSize);
}

TEST(AtomTypes, NumberEveryHeavyAtomOfTheStandardRows) {
  const std::vector<std::string> labels = AtomTypeLabels();
  // Stops the test on a wrong count, because the iterator arithmetic and the indexing below rely
  // on a full list.
  ASSERT_EQ(labels.size(), static_cast<size_t>(atomTypeCount));
  const std::vector<std::string> head(labels.begin(), labels.begin() + 6);
  EXPECT_EQ(head,
            (std::vector<std::string>{"ALA.N", "ALA.CA", "ALA.C", "ALA.O", "ALA.CB", "ARG.N"}));
  const std::vector<std::string> tail(labels.end() - 3, labels.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"VAL.CB", "VAL.CG1", "VAL.CG2"}));

  struct TypeCase {
    int residueType, slot, atomType;
    const char* label;
  };
  // The type is the row's first number plus the slot: methionine starts at 95, so its slot 6 is
  // 101. VAL.CG2 at 166 is the last of the 167 types.
  const TypeCase cases[] = {{0, 0, 0, "ALA.N"},
                            {0, 4, 4, "ALA.CB"},
                            {glycineType, 0, 56, "GLY.N"},
                            {methionineType, 0, 95, "MET.N"},
                            {methionineType, 6, 101, "MET.SD"},
                            {17, 0, 134, "TRP.N"},
                            {19, 6, 166, "VAL.CG2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AtomTypeOf(c.residueType, c.slot), c.atomType);
    EXPECT_EQ(labels[c.atomType], c.label);
  }
}

}  // namespace
