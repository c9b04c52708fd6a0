// Residue objects built by MkRes: slots, the fixed atom map, missing atoms and neighbour links.
#include "structure/residue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "structure/chain.h"
#include "tests/support/structure_test_support.h"

namespace {

using pairpot::test::AppendRow;
using pairpot::test::Read;
using pairpot::test::ReadResult;
using pairpot::test::Residues;
using pairpot::test::SlotAt;
using pairpot::test::TestData;

// Builds Residue objects from chains, either appended row by row in memory or read from test
// files, and checks them against the chain's arrays and the Chain::aa table. Each test fills a
// chain first and then wraps it in Residues, whose objects point back to that chain. An atom can
// be reached by slot or by name, and both routes must give the same object. The set below holds
// the 36 names that every residue's map must contain, whatever its type.
const std::set<std::string> mapKeys = {
    "N",   "CA",  "C",   "O",   "CB",  "CD",  "CD1", "CD2", "CE",  "CE1", "CE2", "CE3",
    "CG",  "CG1", "CG2", "CH2", "CZ",  "CZ2", "CZ3", "ND1", "ND2", "NE",  "NE1", "NE2",
    "NH1", "NH2", "NZ",  "OD1", "OD2", "OE1", "OE2", "OG",  "OG1", "OH",  "SD",  "SG"};

// One residue of every standard type, every atom at its own position.
TEST(Residue, EveryTypeHasOneAtomPerSlotAndTheSameMapKeys) {
  Chain chain('*', "memory");
  for (int type = 0; type < standardAaCount; ++type) {
    std::vector<SlotAt> atoms;
    for (int s = 0; s < Chain::aa[type].nAtoms; ++s)
      atoms.push_back({s, type + 0.5, s * 2.0, -1.0});
    AppendRow(chain, type, type < 10 ? 'A' : 'B', 100 + type, atoms);
  }
  Residues residues(chain);
  for (int r = 0; r < standardAaCount; ++r) {
    const Residue& residue = *residues[r];
    // Rows were appended in type order, so r serves as both row number and type.
    const Aminoacid& row = Chain::aa[r];
    SCOPED_TRACE(row.threeLetter);
    EXPECT_EQ(residue.chain, &chain);
    EXPECT_EQ(residue.type, r);
    EXPECT_EQ(residue.oneLetter, row.oneLetter[0]);
    EXPECT_EQ(residue.name, row.threeLetter);
    EXPECT_EQ(residue.number, 100 + r);
    EXPECT_EQ(residue.chainId, r < 10 ? 'A' : 'B');
    EXPECT_EQ(residue.nAtoms, row.nAtoms);

    std::set<std::string> keys;
    int mapped = 0;
    for (const auto& [key, atom] : residue.atomMap) {
      keys.insert(key);
      if (atom != nullptr) ++mapped;
    }
    // Names a type lacks are still present with a null value, so a lookup by any of these names
    // finds an entry, but the pointer must be tested before use.
    EXPECT_EQ(keys, mapKeys);
    EXPECT_EQ(mapped, row.nAtoms);

    for (int s = 0; s < maxResidueAtoms; ++s) {
      const Atom* atom = residue.atoms[s];
      // Slots past the type's own atoms are null up to maxResidueAtoms.
      if (s >= row.nAtoms) {
        EXPECT_EQ(atom, nullptr) << "slot " << s;
        continue;
      }
      ASSERT_NE(atom, nullptr) << "slot " << s;
      EXPECT_EQ(atom->name, row.atomNames[s]);
      // The index addresses the chain's flat atom arrays: the residue's first atom plus the slot.
      EXPECT_EQ(atom->index, chain.resFirstAtom[r] + s);
      EXPECT_EQ(atom->residue, &residue);
      EXPECT_EQ(atom->chain, &chain);
      EXPECT_EQ(atom->x, r + 0.5);
      EXPECT_EQ(atom->y, s * 2.0);
      EXPECT_EQ(atom->bFactor, 20.0);
      EXPECT_FALSE(atom->missing);
      EXPECT_EQ(residue.atomMap.at(atom->name), atom);
    }
  }
  EXPECT_EQ(residues[glycineType]->atomMap.at("CB"), nullptr);
  // Type 0 is alanine, whose fifth and last atom is CB in slot 4.
  EXPECT_EQ(residues[0]->atomMap.at("CG"), nullptr);
  EXPECT_EQ(residues[0]->atomMap.at("CB"), residues[0]->atoms[4]);
}

TEST(Residue, AtomAbsentFromTheFileIsMarkedMissing) {
  ReadResult read = Read(TestData("missing_atoms.pdb"));
  Residues residues(*read.chain);
  const Residue& lys = *residues[0];
  const Atom* nz = lys.atoms[8];
  // An atom the type has but the file lacks still gets an object, flagged as missing and holding
  // filler values. Null is kept for atoms outside the type, so a null test alone does not find
  // gaps.
  ASSERT_NE(nz, nullptr);
  EXPECT_STREQ(nz->name, "NZ");
  EXPECT_TRUE(nz->missing);
  EXPECT_EQ(nz->x, 0.0);
  EXPECT_EQ(nz->y, 0.0);
  EXPECT_EQ(nz->z, 0.0);
  EXPECT_EQ(nz->bFactor, 999.0);
  EXPECT_EQ(lys.atomMap.at("NZ"), nz);
  EXPECT_FALSE(lys.atoms[7]->missing);
  EXPECT_EQ(residues[1]->atoms[0]->index, 9);  // the glycine's atoms follow the lysine's slots
}

TEST(Residue, SeleniumOfSelenomethionineIsFoundUnderSD) {
  ReadResult read = Read(TestData("mse.pdb"));
  Residues residues(*read.chain);
  const Residue& mse = *residues[1];
  EXPECT_EQ(mse.type, methionineType);
  EXPECT_EQ(mse.oneLetter, 'M');
  // Type and letter are those of methionine; of these three fields only the name tells the residue
  // apart.
  EXPECT_STREQ(mse.name, "MSE");
  EXPECT_STREQ(mse.atoms[6]->name, "SD");
  EXPECT_EQ(mse.atomMap.at("SD"), mse.atoms[6]);
  EXPECT_EQ(mse.atoms[6]->x, 5.0);
  EXPECT_EQ(mse.atomMap.size(), mapKeys.size());  // no "E" or "SE" key
}

TEST(MkRes, LinksConsecutiveResiduesOfOneChainAndModel) {
  struct LinkCase {
    const char* file;
    std::vector<bool> linkedToNext;  // row i to row i + 1
  };
  const LinkCase cases[] = {
      // A1, A4 | A1, A4: the numbering gap stays linked, the model boundary does not.
      {"two_models.pdb", {true, false, true}},
      // A1, A2 | B2, B3: the chain boundary is not linked.
      {"chain_restarts_numbering.pdb", {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ReadResult read = Read(TestData(c.file));
    Residues residues(*read.chain);
    const int count = residues.size();
    // One flag per neighbouring pair, so three flags describe four rows. A wrong count stops here,
    // before the indexing below.
    ASSERT_EQ(count, static_cast<int>(c.linkedToNext.size()) + 1);
    EXPECT_EQ(residues[0]->prev, nullptr);
    EXPECT_EQ(residues[count - 1]->next, nullptr);
    EXPECT_EQ(residues.get()[count], nullptr);  // the entry after the last one
    for (int i = 0; i + 1 < count; ++i) {
      SCOPED_TRACE(i);
      // Each link is checked from both ends, since next and prev are separate pointers that could
      // disagree.
      EXPECT_EQ(residues[i]->next, c.linkedToNext[i] ? residues[i + 1] : nullptr);
      EXPECT_EQ(residues[i + 1]->prev, c.linkedToNext[i] ? residues[i] : nullptr);
    }
  }
}

TEST(MkRes, EmptyChainGivesOnlyTheClosingNullEntry) {
  ReadResult read = Read(TestData("two_models.pdb"), 'Z');
  Residues residues(*read.chain);
  EXPECT_EQ(residues.size(), 0);
  // Even with no residues there is an array with its null terminator, so a loop that runs until
  // null needs no special case.
  EXPECT_EQ(residues.get()[0], nullptr);
}

}  // namespace
