// Residue::MakeVirtualCb: placement from N, CA and C, and what it does to each kind of residue.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "structure/chain.h"
#include "structure/residue.h"
#include "tests/support/structure_test_support.h"

namespace {

using pairpot::test::AppendRow;
using pairpot::test::Residues;
using pairpot::test::SlotAt;

// An ideal backbone in the xy plane: N at the origin, CA on x, C off to the side.
const std::vector<SlotAt> backbone = {{0, 0.0, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}, {2, 2.0, 1.4, 0.0}};

double Distance(const Atom& a, const Atom& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// A fresh ALA without CB and a GLY per scale: a placed CB counts as present afterwards.
TEST(VirtualCbPlacement, WorkedExampleAtEachScale) {
  struct ScaleCase {
    double scale, x, y, z, fromCa;
  };
  const ScaleCase cases[] = {{1.0, 2.0700, -0.7481, -1.2070, 1.5301},
                             {2.0, 2.6399, -1.4961, -2.4140, 3.0603},
                             {0.0, 1.5, 0.0, 0.0, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    Chain fresh('*', "memory");
    AppendRow(fresh, 0, 'A', 1, backbone);
    AppendRow(fresh, glycineType, 'A', 2, backbone);
    Residues built(fresh);
    for (int row : {0, 1}) {
      SCOPED_TRACE(row == 0 ? "ALA" : "GLY");
      Residue& residue = *built[row];
      residue.MakeVirtualCb(c.scale);
      const Atom& cb = *residue.atoms[4];
      EXPECT_NEAR(cb.x, c.x, 5e-5);
      EXPECT_NEAR(cb.y, c.y, 5e-5);
      EXPECT_NEAR(cb.z, c.z, 5e-5);
      EXPECT_NEAR(Distance(cb, *residue.atoms[1]), c.fromCa, 5e-5);
    }
  }
}

// Rows: 0 ALA without CB, 1 GLY, 2 ALA with its CB read, 3 ALA with no backbone at all.
class VirtualCb : public testing::Test {
 protected:
  VirtualCb() : chain('*', "memory") {
    AppendRow(chain, 0, 'A', 1, backbone);
    AppendRow(chain, glycineType, 'A', 2, backbone);
    std::vector<SlotAt> withCb = backbone;
    withCb.push_back({4, 9.0, 8.0, 7.0});
    AppendRow(chain, 0, 'A', 3, withCb);
    AppendRow(chain, 0, 'A', 4, {});
    residues = std::make_unique<Residues>(chain);
  }
  Residue& At(int row) { return *(*residues)[row]; }

  Chain chain;
  std::unique_ptr<Residues> residues;
};

TEST_F(VirtualCb, MissingCBOfAnotherResidueIsFilledInPlace) {
  Residue& ala = At(0);
  Atom* cb = ala.atoms[4];
  ASSERT_TRUE(cb->missing);
  ala.MakeVirtualCb(1.0);
  EXPECT_EQ(ala.atoms[4], cb);
  EXPECT_FALSE(cb->missing);
  EXPECT_EQ(cb->bFactor, 999.0);
  EXPECT_EQ(cb->index, chain.resFirstAtom[0] + 4);
  EXPECT_EQ(chain.atomX[cb->index], 0.0);  // the chain's arrays keep the reader's values
  // Now present, it stays where it is even at another scale.
  ala.MakeVirtualCb(2.0);
  EXPECT_NEAR(cb->x, 2.0700, 5e-5);
}

TEST_F(VirtualCb, CBReadFromTheFileIsNeverMoved) {
  Residue& ala = At(2);
  ala.MakeVirtualCb(2.0);
  EXPECT_EQ(ala.atoms[4]->x, 9.0);
  EXPECT_EQ(ala.atoms[4]->y, 8.0);
  EXPECT_EQ(ala.atoms[4]->z, 7.0);
  EXPECT_FALSE(ala.atoms[4]->missing);
}

TEST_F(VirtualCb, GlycineGetsANewAtomThatAReplacementReleases) {
  Residue& gly = At(1);
  gly.MakeVirtualCb(1.0);
  const Atom* cb = gly.atoms[4];
  ASSERT_NE(cb, nullptr);
  EXPECT_STREQ(cb->name, "CB");
  EXPECT_EQ(cb->index, -1);
  EXPECT_EQ(cb->bFactor, 999.0);
  EXPECT_TRUE(cb->missing);
  EXPECT_EQ(cb->residue, &gly);
  EXPECT_EQ(cb->chain, &chain);
  EXPECT_EQ(gly.nAtoms, 4);
  EXPECT_EQ(gly.atomMap.at("CB"), cb);

  // The second call replaces the first atom (the sanitizer build catches a leak or double free).
  gly.MakeVirtualCb(2.0);
  EXPECT_EQ(gly.atomMap.at("CB"), gly.atoms[4]);
  EXPECT_NEAR(gly.atoms[4]->x, 2.6399, 5e-5);
}

TEST_F(VirtualCb, BackboneAllAtTheOriginGivesNoPosition) {
  Residue& ala = At(3);
  ala.MakeVirtualCb(1.0);
  EXPECT_TRUE(std::isnan(ala.atoms[4]->x));
  EXPECT_FALSE(ala.atoms[4]->missing);
}

}  // namespace
