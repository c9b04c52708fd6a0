// What starts a new residue: a new chain identifier even on the same number (closing an
// incomplete residue), and an insertion code on the same number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/structure_test_support.h"

namespace pairpot::test {
namespace {

TEST(ResidueKeys, ChainChangeClosesAnIncompleteResidueOfTheSameNumber) {
  const ReadResult read = Read(TestData("chain_change_closes_incomplete.pdb"));
  const Chain& chain = *read.chain;
  ASSERT_EQ(chain.residueCount, 4);
  EXPECT_EQ(std::string(chain.resChainId.begin(), chain.resChainId.end()), "AABB");
  EXPECT_EQ(chain.resNumber, (std::vector<int>{1, 2, 2, 3}));
  const int cbSlot = 4;
  // A2 keeps its gap; B2 keeps its own atoms, none of them merged into A2.
  EXPECT_EQ(chain.atomMissing[chain.resFirstAtom[1] + cbSlot], 1);
  EXPECT_EQ(chain.atomMissing[chain.resFirstAtom[2] + cbSlot], 0);
  EXPECT_EQ(chain.atomX[chain.resFirstAtom[2]], 13.0);
  EXPECT_EQ(chain.atomY[chain.resFirstAtom[2] + cbSlot], 14.0);
  EXPECT_NE(read.diagnostics.find("short:"), std::string::npos) << read.diagnostics;
}

TEST(ResidueKeys, InsertionCodeStartsANewResidue) {
  const ReadResult read = Read(TestData("insertion_codes.pdb"));
  const Chain& chain = *read.chain;
  ASSERT_EQ(chain.residueCount, 3);
  EXPECT_EQ(chain.resNumber, (std::vector<int>{52, 52, 53}));
  EXPECT_EQ(std::string(chain.resInsertion.begin(), chain.resInsertion.end()), " A ");
  EXPECT_EQ(std::string(chain.resOneLetter.begin(), chain.resOneLetter.end()), "GSG");
  EXPECT_EQ(read.diagnostics, "");
  // A real structure with insertion codes: 412 residues would mean four were merged away.
  EXPECT_EQ(Read(Corpus("1a0q.pdb.gz")).chain->residueCount, 416);
}

}  // namespace
}  // namespace pairpot::test
