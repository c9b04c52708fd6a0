// lDDT against closed forms: a tiny line of atoms whose preserved fractions follow by hand, and
// ubiquitin against itself, without a side chain, renumbered and mutated.
#include "quality/lddt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "batch/structure_input.h"
#include "tests/support/structure_test_support.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot {
namespace {

using testing::AtomAt;
using testing::ChainBuilder;

constexpr int caSlot = 1;

// Six glycines reduced to their C-alpha on the x axis, numbered 10..15. Reference pairs (closer
// than 15 A): 10-11 (5), 10-12 (10), 11-12 (5), 11-13 (10), 12-13 (5), 13-14 (14); 10-13 and
// 14-15 sit at exactly 15 A and are left out, so residue 15 has no pair.
const double lineX[] = {-5, 0, 5, 10, 24, 39};

std::unique_ptr<Chain> Line(double shiftOf13, bool without14) {
  ChainBuilder builder;
  std::vector<int> numbers;
  for (int i = 0; i < 6; ++i) {
    if (without14 && i == 4) continue;
    const double x = lineX[i] + (i == 3 ? shiftOf13 : 0.0);
    builder.Add(glycineType, 'A', {AtomAt{caSlot, x, 0.0, 0.0}});
    numbers.push_back(10 + i);
  }
  auto chain = builder.Build();
  chain->resNumber = numbers;
  return chain;
}

// The tiny line with residue 13 moved along x by `shift`, which changes each of its three pairs
// (11-13, 12-13, 13-14) by exactly `shift`, so each keeps the fraction f of the four thresholds
// that exceed the shift.
TEST(Lddt, MovedResidueGivesHandComputedFractions) {
  const auto reference = Line(0.0, false);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    double shift;
    bool without14;
    std::vector<double> residues;  // 10..15
    double global;
  };
  // With f the moved pairs' fraction: 10 -> 1; 11, 12 -> (2 + f) / 3; 13 -> f; 14 -> f;
  // global over the six pairs -> (3 + 3f) / 6.
  const auto moved = [&](const char* name, double shift, double f) {
    return Case{name, shift, false, {1, (2 + f) / 3, (2 + f) / 3, f, f, nan}, (3 + 3 * f) / 6};
  };
  const Case cases[] = {
      moved("unmoved", 0.0, 1.0),
      moved("a shift of exactly 0.5 is not within 0.5", 0.5, 0.75),
      moved("a shift of 1.5 is within 2 and 4", 1.5, 0.5),
      moved("a shift of exactly 4 is within none", 4.0, 0.0),
      // Residue 14 gone from the model: its pair 13-14 stays counted and is not preserved.
      {"residue 14 absent from the model", 0.0, true, {1, 1, 1, 2.0 / 3, 0, nan}, 5.0 / 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = Line(c.shift, c.without14);
    const LddtResult result = ComputeLddt(*model, *reference);
    EXPECT_EQ(result.pairs, 6);
    EXPECT_DOUBLE_EQ(result.global, c.global);
    ASSERT_EQ(result.residues.size(), 6u);
    const int expectedPairs[] = {2, 3, 3, 3, 1, 0};
    for (int i = 0; i < 6; ++i) {
      const ResidueLddt& r = result.residues[i];
      EXPECT_EQ(r.number, 10 + i);
      EXPECT_EQ(r.pairs, expectedPairs[i]) << r.number;
      if (std::isnan(c.residues[i])) {
        EXPECT_TRUE(std::isnan(r.lddt)) << r.number;
        EXPECT_FALSE(r.HasPairs());
      } else {
        EXPECT_DOUBLE_EQ(r.lddt, c.residues[i]) << r.number;
      }
    }
    EXPECT_EQ(result.residues[4].InModel(), !c.without14);
  }
}

TEST(Lddt, StructureAgainstItselfScoresOneEverywhere) {
  const auto ubiquitin = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  const LddtResult result = ComputeLddt(*ubiquitin, *ubiquitin);
  EXPECT_EQ(result.global, 1.0);
  ASSERT_EQ(result.residues.size(), 76u);
  for (const ResidueLddt& r : result.residues) {
    EXPECT_EQ(r.lddt, 1.0) << r.number;
    EXPECT_GT(r.pairs, 0);
  }
}

// Ubiquitin's K48 without its side chain (CG and beyond): it loses most, and every residue with no
// reference pair to a removed atom keeps 1.
TEST(Lddt, RemovedSideChainLowersThatResidueMostAndLeavesFarOnesAtOne) {
  const auto reference = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  auto model = CopyResidues(*reference, [](int) { return true; });
  const int lysine = 47;
  ASSERT_EQ(model->resNumber[lysine], 48);
  ASSERT_STREQ(model->resName[lysine], "LYS");
  std::vector<int> removed;
  const int first = model->resFirstAtom[lysine];
  for (int slot = 5; slot < Chain::aa[model->resType[lysine]].nAtoms; ++slot) {
    model->atomMissing[first + slot] = 1;
    removed.push_back(first + slot);
  }
  const LddtResult result = ComputeLddt(*model, *reference);
  const double lowest = result.residues[lysine].lddt;
  EXPECT_LT(lowest, 0.8);
  EXPECT_LT(result.global, 1.0);
  int far = 0;
  for (int i = 0; i < reference->residueCount; ++i) {
    if (i == lysine) continue;
    EXPECT_GT(result.residues[i].lddt, lowest) << result.residues[i].number;
    bool touches = false;
    const int begin = reference->resFirstAtom[i];
    for (int a = begin; a < begin + Chain::aa[reference->resType[i]].nAtoms; ++a) {
      for (int b : removed) {
        const double dx = reference->atomX[a] - reference->atomX[b],
                     dy = reference->atomY[a] - reference->atomY[b],
                     dz = reference->atomZ[a] - reference->atomZ[b];
        touches = touches || (!reference->atomMissing[a] && dx * dx + dy * dy + dz * dz < 225);
      }
    }
    if (touches) continue;
    ++far;
    EXPECT_EQ(result.residues[i].lddt, 1.0) << result.residues[i].number;
  }
  EXPECT_GT(far, 10);
}

// Ubiquitin, every atom moved a little (so scores are not all 1), renumbered and cut at the
// start: aligned by sequence it scores as the same residues matched by their own numbers.
TEST(Lddt, AlignmentMatchesRenumberedModelAsNumberingMatchesTheOriginal) {
  const auto reference = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  struct Case {
    const char* name;
    int offset;     // added to every model number
    int dropFirst;  // residues left out at the model's start
    int dropAt;     // a residue left out in the middle (row), or -1
  };
  const Case cases[] = {
      {"numbered 1-76 as 2-77", 1, 0, -1},
      {"numbered from 1 after three residues cut", 0, 3, -1},
      {"one residue missing in a loop, numbered on from 1", 0, 0, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto original =
        CopyResidues(*reference, [&](int i) { return i >= c.dropFirst && i != c.dropAt; });
    for (size_t a = 0; a < original->atomX.size(); ++a) {
      original->atomX[a] += 0.6 * std::sin(1.7 * a);
      original->atomY[a] += 0.9 * std::cos(0.3 * a);
    }
    const LddtResult byNumber = ComputeLddt(*original, *reference);
    auto renumbered = CopyResidues(*original, [](int) { return true; });
    for (int i = 0; i < renumbered->residueCount; ++i) renumbered->resNumber[i] = i + 1 + c.offset;
    const LddtResult aligned =
        ComputeLddt(*renumbered, *reference, {15.0, ResidueMatching::Alignment});
    EXPECT_EQ(aligned.global, byNumber.global);
    EXPECT_GT(byNumber.global, 0.5);
    EXPECT_LT(byNumber.global, 0.99);
    ASSERT_EQ(aligned.residues.size(), byNumber.residues.size());
    for (size_t i = 0; i < aligned.residues.size(); ++i) {
      EXPECT_EQ(aligned.residues[i].modelRow, byNumber.residues[i].modelRow) << i;
      EXPECT_EQ(aligned.residues[i].lddt, byNumber.residues[i].lddt) << i;
    }
    // By the new numbers the residues pair with their neighbours, whose names differ.
    EXPECT_THROW(ComputeLddt(*renumbered, *reference), ResidueMismatch);
  }
}

TEST(Lddt, RefusesMismatchedNamesAndAnUnusableRadius) {
  const auto reference = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  auto model = CopyResidues(*reference, [](int) { return true; });
  // Residue 45 PHE read as TYR: same first slots, another name.
  model->resType[44] = 18;
  model->resName[44] = Chain::aa[18].threeLetter;
  for (const ResidueMatching matching : {ResidueMatching::Numbering, ResidueMatching::Alignment}) {
    try {
      ComputeLddt(*model, *reference, {15.0, matching});
      ADD_FAILURE() << "mismatch accepted";
    } catch (const ResidueMismatch& e) {
      EXPECT_STREQ(e.what(), "model residue A 45 TYR does not match reference residue A 45 PHE");
    }
  }
  EXPECT_THROW(ComputeLddt(*model, *reference, {0.0, ResidueMatching::Numbering}),
               std::invalid_argument);
}

}  // namespace
}  // namespace pairpot
