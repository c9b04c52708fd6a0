// lDDT against closed forms: a tiny line of atoms whose preserved fractions follow by hand, and
// ubiquitin against itself, without a side chain, renumbered, mutated, with its symmetric atoms
// renamed and its chains relabelled.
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
        ComputeLddt(*renumbered, *reference, {15.0, ResidueMatching::Alignment, {}});
    EXPECT_EQ(aligned.global, byNumber.global);
    EXPECT_GT(byNumber.global, 0.5);
    EXPECT_LT(byNumber.global, 0.99);
    ASSERT_EQ(aligned.residues.size(), byNumber.residues.size());
    for (size_t i = 0; i < aligned.residues.size(); ++i) {
      EXPECT_EQ(aligned.residues[i].modelRow, byNumber.residues[i].modelRow) << i;
      EXPECT_EQ(aligned.residues[i].lddt, byNumber.residues[i].lddt) << i;
    }
    // By the new numbers too few residues meet their own names, so the chain is aligned all the
    // same.
    const LddtResult automatic = ComputeLddt(*renumbered, *reference);
    EXPECT_TRUE(automatic.chains.at(0).aligned);
    EXPECT_EQ(automatic.global, aligned.global);
  }
}

// A residue whose name differs scores as one the model lacks, named in the result; a model of
// which fewer than half the residues match by name is refused.
TEST(Lddt, MismatchedNamesScoreAsAbsentAndTooFewMatchesAreRefused) {
  const auto reference = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  auto model = CopyResidues(*reference, [](int) { return true; });
  // Residue 45 PHE read as TYR: same first slots, another name.
  model->resType[44] = 18;
  model->resName[44] = Chain::aa[18].threeLetter;
  const LddtResult absent =
      ComputeLddt(*CopyResidues(*reference, [](int i) { return i != 44; }), *reference);
  for (const ResidueMatching matching : {ResidueMatching::Numbering, ResidueMatching::Alignment}) {
    const LddtResult result = ComputeLddt(*model, *reference, {15.0, matching, {}});
    ASSERT_EQ(result.mismatches.size(), 1u);
    EXPECT_EQ(result.mismatches[0], "model A 45 TYR, reference A 45 PHE");
    EXPECT_FALSE(result.residues[44].InModel());
    EXPECT_EQ(result.residues[44].lddt, 0.0);
    EXPECT_EQ(result.global, absent.global);
    EXPECT_LT(result.global, 0.99);
  }
  // Every other residue renamed: 38 of 76 still match, exactly half, and that is scored; one more
  // renamed is refused.
  for (const int renamed : {38, 39}) {
    SCOPED_TRACE(renamed);
    auto other = CopyResidues(*reference, [](int) { return true; });
    int done = 0;
    for (int i = 0; i < other->residueCount && done < renamed; ++i) {
      const int type = other->resType[i] == 18 ? 13 : 18;  // TYR and PHE share their first slots
      if (Chain::aa[other->resType[i]].nAtoms < 5) continue;
      other->resType[i] = type, other->resName[i] = Chain::aa[type].threeLetter, ++done;
    }
    ASSERT_EQ(done, renamed);
    if (renamed == 38) {
      EXPECT_EQ(ComputeLddt(*other, *reference).mismatches.size(), 38u);
    } else {
      try {
        ComputeLddt(*other, *reference);
        ADD_FAILURE() << "refusal expected";
      } catch (const LddtRefused& e) {
        EXPECT_NE(std::string(e.what()).find("only 37 of 76 reference residues match"),
                  std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_THROW(ComputeLddt(*model, *reference, {0.0, ResidueMatching::Numbering, {}}),
               std::invalid_argument);
}

// Swapping the names of interchangeable atoms changes nothing: each residue takes the better
// naming. The model is ubiquitin moved a little, so that the better naming is not a tie.
TEST(Lddt, SymmetricAtomsTakeTheBetterNaming) {
  const auto reference = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  const auto swapped = [](const Chain& chain, int onlyNumber) {
    auto copy = CopyResidues(chain, [](int) { return true; });
    int residues = 0;
    for (int i = 0; i < copy->residueCount; ++i) {
      if (onlyNumber > 0 && copy->resNumber[i] != onlyNumber) continue;
      const Aminoacid& row = Chain::aa[copy->resType[i]];
      const std::string name = row.threeLetter;
      std::vector<std::pair<const char*, const char*>> twins;
      if (name == "ASP") twins = {{"OD1", "OD2"}};
      if (name == "GLU") twins = {{"OE1", "OE2"}};
      if (name == "ARG") twins = {{"NH1", "NH2"}};
      if (name == "LEU") twins = {{"CD1", "CD2"}};
      if (name == "VAL") twins = {{"CG1", "CG2"}};
      if (name == "PHE" || name == "TYR") twins = {{"CD1", "CD2"}, {"CE1", "CE2"}};
      if (twins.empty()) continue;
      ++residues;
      for (const auto& [a, b] : twins) {
        int slotA = -1, slotB = -1;
        for (int s = 0; s < row.nAtoms; ++s) {
          if (std::string(row.atomNames[s]) == a) slotA = s;
          if (std::string(row.atomNames[s]) == b) slotB = s;
        }
        const int first = copy->resFirstAtom[i];
        std::swap(copy->atomX[first + slotA], copy->atomX[first + slotB]);
        std::swap(copy->atomY[first + slotA], copy->atomY[first + slotB]);
        std::swap(copy->atomZ[first + slotA], copy->atomZ[first + slotB]);
      }
    }
    return std::make_pair(std::move(copy), residues);
  };

  // By hand: Asp 52's OD1 and OD2 swapped.
  const auto [asp52, one] = swapped(*reference, 52);
  ASSERT_EQ(one, 1);
  const LddtResult handSwapped = ComputeLddt(*asp52, *reference);
  EXPECT_EQ(handSwapped.global, 1.0);
  EXPECT_EQ(handSwapped.residues[51].lddt, 1.0);
  EXPECT_EQ(handSwapped.symmetricRenamed, 1);

  // Every interchangeable pair of ubiquitin swapped.
  const auto [all, count] = swapped(*reference, 0);
  EXPECT_GT(count, 20);
  const LddtResult itself = ComputeLddt(*all, *reference);
  EXPECT_EQ(itself.global, 1.0);
  EXPECT_EQ(itself.symmetricRenamed, count);

  auto moved = CopyResidues(*reference, [](int) { return true; });
  for (size_t a = 0; a < moved->atomX.size(); ++a) {
    moved->atomX[a] += 0.7 * std::sin(1.3 * a);
    moved->atomZ[a] += 0.8 * std::cos(0.7 * a);
  }
  const LddtResult asNamed = ComputeLddt(*moved, *reference);
  const LddtResult renamed = ComputeLddt(*swapped(*moved, 0).first, *reference);
  EXPECT_LT(asNamed.global, 0.95);
  EXPECT_EQ(renamed.global, asNamed.global);
  for (size_t i = 0; i < asNamed.residues.size(); ++i)
    EXPECT_EQ(renamed.residues[i].lddt, asNamed.residues[i].lddt) << asNamed.residues[i].number;
}

// Chains paired without the user: one chain each whatever the labels, or by sequence when the
// labels differ; a chain map pairs them by hand.
TEST(Lddt, ChainsArePairedByLabelOrSequenceOrByHand) {
  const auto hemoglobin = testing::ReadChain(test::Corpus("2hhb.pdb.gz"));
  const auto ubiquitin = testing::ReadChain(test::Corpus("1ubq.pdb.gz"));
  const auto relabelled = [](const Chain& chain, const std::string& from, const std::string& to) {
    auto copy = CopyResidues(chain, [](int) { return true; });
    for (char& id : copy->resChainId) id = to[from.find(id)];
    return copy;
  };
  struct Case {
    const char* name;
    std::unique_ptr<Chain> model;
    const Chain* reference;
    std::vector<ChainPairing> map;
    ChainPairingRule rule;
  };
  Case cases[] = {
      {"blank chain against chain A", relabelled(*ubiquitin, "A", " "), ubiquitin.get(), {},
       ChainPairingRule::OneEach},
      {"chain B against chain A", relabelled(*ubiquitin, "A", "B"), ubiquitin.get(), {},
       ChainPairingRule::OneEach},
      {"hemoglobin's chains relabelled", relabelled(*hemoglobin, "ABCD", "XWZY"),
       hemoglobin.get(), {}, ChainPairingRule::Sequence},
      {"a chain map", relabelled(*hemoglobin, "ABCD", "XWZY"), hemoglobin.get(),
       {{'X', 'A'}, {'W', 'B'}, {'Z', 'C'}, {'Y', 'D'}}, ChainPairingRule::Chosen},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LddtResult result = ComputeLddt(*c.model, *c.reference, {15.0, {}, c.map});
    EXPECT_EQ(result.chainRule, c.rule);
    EXPECT_EQ(result.global, 1.0) << ChainPairingText(result);
    EXPECT_TRUE(result.mismatches.empty());
  }
  // A map that pairs alpha with beta chains matches too few residues by name.
  EXPECT_THROW(ComputeLddt(*relabelled(*hemoglobin, "ABCD", "XWZY"), *hemoglobin,
                           {15.0, {}, {{'W', 'A'}, {'X', 'B'}, {'Y', 'C'}, {'Z', 'D'}}}),
               LddtRefused);
  EXPECT_THROW(ComputeLddt(*ubiquitin, *ubiquitin, {15.0, {}, {{'Q', 'A'}}}), LddtRefused);
}

}  // namespace
}  // namespace pairpot
