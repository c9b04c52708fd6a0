// The native-likeness z-score against a small reference whose mean and spread are known by hand.
#include "batch/native_reference.h"

#include <gtest/gtest.h>

namespace pairpot {
namespace {

TEST(NativeReference, PlacesAnEnergyAmongNativesOfItsLength) {
  // Three natives of 100 residues at -2, -1 and 0 per residue: mean -1, sample spread 1.
  NativeReference reference;
  reference.signature = "s";
  for (double perResidue : {-2.0, -1.0, 0.0})
    reference.natives.push_back({"n", 100, 100 * perResidue});
  struct Case {
    double energy;
    double z;
  };
  for (const Case& c : {Case{-300, -2}, Case{-100, 0}, Case{50, 1.5}}) {
    SCOPED_TRACE(c.energy);
    const NativeLikeness n = CompareWithNatives(reference, 100, c.energy);
    ASSERT_TRUE(n.available) << n.note;
    // Lower than natives is negative, worse than natives positive.
    EXPECT_NEAR(n.z, c.z, 1e-12);
    EXPECT_NEAR(n.expected, -100, 1e-9);
    EXPECT_NEAR(n.spread, 100, 1e-9);
    EXPECT_EQ(n.neighbours, 3);
  }
  EXPECT_FALSE(CompareWithNatives(reference, fewestResiduesForZ - 1, -50).available);
}

TEST(NativeReference, AStructureOutsideTheNativesLengthsIsFlagged) {
  // Natives of 100-199 residues; the 50 nearest a long structure are those of 150-199.
  NativeReference reference;
  for (int residues = 100; residues < 200; ++residues)
    reference.natives.push_back({"n", residues, -1.0 * residues - (residues % 3)});
  struct Case {
    int residues;
    bool outside;
  };
  for (const Case& c :
       {Case{150, false}, Case{100, false}, Case{199, false}, Case{60, true}, Case{2750, true}}) {
    SCOPED_TRACE(c.residues);
    const NativeLikeness n = CompareWithNatives(reference, c.residues, -1.0 * c.residues);
    ASSERT_TRUE(n.available) << n.note;  // given all the same
    EXPECT_EQ(n.outsideRange, c.outside);
    EXPECT_EQ(n.warning.empty(), !c.outside) << n.warning;
  }
  EXPECT_NE(CompareWithNatives(reference, 2750, -2750)
                .warning.find("2750 residues, outside the "
                              "lengths of the reference's "
                              "native chains (150-199"),
            std::string::npos);
}

}  // namespace
}  // namespace pairpot
