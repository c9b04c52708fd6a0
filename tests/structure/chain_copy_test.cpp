// Chain(Chain*): an independent copy of a chain's read data.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "structure/chain.h"
#include "structure/residue.h"
#include "tests/support/structure_test_support.h"

namespace {

using pairpot::test::Read;
using pairpot::test::ReadResult;
using pairpot::test::ReadText;
using pairpot::test::Residues;
using pairpot::test::ScratchDir;
using pairpot::test::TestData;

// Copies a chain, destroys the source and compares the copy with a second, separate reading of the
// same file. Any pointer the copy still held into the source would dangle from then on. The three
// files cover a selenomethionine, incomplete residues and several models. Residues built from the
// copy and the file it writes are checked as well as its fields.
TEST(ChainCopy, OutlivesItsSourceWithTheSameData) {
  for (const char* file : {"mse.pdb", "missing_atoms.pdb", "two_models.pdb"}) {
    SCOPED_TRACE(file);
    ReadResult source = Read(TestData(file));
    const ReadResult reference = Read(TestData(file));
    auto copy = std::make_unique<Chain>(source.chain.get());
    source.chain.reset();  // the path text stays alive in `source`; only the chain goes

    const Chain& c = *copy;
    const Chain& r = *reference.chain;
    EXPECT_EQ(c.aaCount, aaCatalogueSize);
    // Compares addresses, not text: the copy points to the caller's path string, which must
    // therefore outlive it.
    EXPECT_EQ(c.fileName, source.path->c_str());
    EXPECT_STREQ(c.pdbCode, r.pdbCode);
    EXPECT_EQ(c.chainId, r.chainId);
    EXPECT_EQ(c.modelCount, r.modelCount);
    EXPECT_EQ(c.resolution, r.resolution);
    EXPECT_EQ(c.residueCount, r.residueCount);
    EXPECT_EQ(c.shortCount, r.shortCount);
    EXPECT_EQ(c.atomCount, r.atomCount);
    EXPECT_EQ(c.resOneLetter, r.resOneLetter);
    EXPECT_EQ(c.resChainId, r.resChainId);
    EXPECT_EQ(c.resModel, r.resModel);
    EXPECT_EQ(c.resNumber, r.resNumber);
    EXPECT_EQ(c.resInsertion, r.resInsertion);
    EXPECT_EQ(c.resFirstAtom, r.resFirstAtom);
    EXPECT_EQ(c.resType, r.resType);
    EXPECT_EQ(c.atomMissing, r.atomMissing);
    EXPECT_EQ(c.atomX, r.atomX);
    EXPECT_EQ(c.atomY, r.atomY);
    EXPECT_EQ(c.atomZ, r.atomZ);
    EXPECT_EQ(c.atomBFactor, r.atomBFactor);
    // Working lists of the reading are not carried over, though shortCount is: for
    // missing_atoms.pdb the copy keeps the count 3 with an empty list.
    EXPECT_TRUE(c.shortResNumbers.empty());
    EXPECT_TRUE(c.pendingX.empty());

    // Residues built from the copy refer to it, and it writes what the source writes.
    Residues residues(*copy);
    for (int i = 0; i < residues.size(); ++i) EXPECT_EQ(residues[i]->chain, copy.get());
    ScratchDir dir;
    ASSERT_EQ(copy->WritePDB(dir.File("copy.pdb").c_str()), 1);
    ASSERT_EQ(reference.chain->WritePDB(dir.File("reference.pdb").c_str()), 1);
    EXPECT_EQ(ReadText(dir.File("copy.pdb")), ReadText(dir.File("reference.pdb")));
  }
}

// The source points to the name found in the file, "MSE", while the copy takes its name from
// resType, which is methionine. The last two checks compare pointers, so the names must lie in the
// catalogue itself.
TEST(ChainCopy, NamesResiduesAfterTheirStoredType) {
  ReadResult source = Read(TestData("mse.pdb"));
  Chain copy(source.chain.get());
  EXPECT_EQ(copy.resType, source.chain->resType);
  EXPECT_STREQ(source.chain->resName[1], "MSE");
  EXPECT_EQ(copy.resName[1], Chain::aa[methionineType].threeLetter);
  EXPECT_EQ(copy.resName[0], Chain::aa[glycineType].threeLetter);
}

}  // namespace
