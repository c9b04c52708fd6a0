// Comparing two readings of one structure field by field, so that a failure names the field.
#pragma once

#include <gtest/gtest.h>

#include "structure/chain.h"

namespace pairpot::testing {

// The residues and atoms of `a` and `b` alike, chain identifiers and counts aside (callers
// compare those as their readings allow).
inline void ExpectSameResiduesAndAtoms(const Chain& a, const Chain& b) {
  EXPECT_EQ(a.resModel, b.resModel);
  EXPECT_EQ(a.resNumber, b.resNumber);
  EXPECT_EQ(a.resInsertion, b.resInsertion);
  EXPECT_EQ(a.resName, b.resName);
  EXPECT_EQ(a.resType, b.resType);
  EXPECT_EQ(a.resFirstAtom, b.resFirstAtom);
  EXPECT_EQ(a.atomMissing, b.atomMissing);
  EXPECT_EQ(a.atomX, b.atomX);
  EXPECT_EQ(a.atomY, b.atomY);
  EXPECT_EQ(a.atomZ, b.atomZ);
  EXPECT_EQ(a.atomBFactor, b.atomBFactor);
}

}  // namespace pairpot::testing
