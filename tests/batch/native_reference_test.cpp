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

}  // namespace
}  // namespace pairpot
