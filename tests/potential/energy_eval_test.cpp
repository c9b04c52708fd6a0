// Scoring: binning, the applicability range, infinity, orientation classes, chain rules, SumUp.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "potential/energy.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

constexpr int ala = 0, gly = 7;

// A potential of the given kind whose every table entry is `value`.
std::unique_ptr<Energy> Flat(int kind, bool directed, double minDistance, double maxDistance,
                             int nBins, double value = 1.0) {
  auto e = std::make_unique<Energy>();
  e->AtomType = kind;
  e->Directed = directed;
  e->MinDistance = minDistance;
  e->MaxDistance = maxDistance;
  e->NBins = nBins;
  e->MaxApplicabilityDistance = maxDistance;
  e->ChainSeparationMin = 1;
  e->ChainSeparationMax = -1;
  e->ChainDependent = 1;  // each pair once, credited to the earlier residue
  e->AllocateTables();
  for (int i = 0; i < e->NTypes; ++i)
    for (int j = 0; j < e->NTypes; ++j)
      for (int b = 0; b < nBins; ++b) e->poten[i][j][b] = value;
  return e;
}

// An alanine whose CA sits at x along the x axis (backbone and CB around it).
std::vector<AtomAt> AlanineAt(double x, double y = 0, double z = 0) {
  return {{0, x - 1.5, y, z}, {1, x, y, z}, {2, x + 0.5, y + 1.4, z}, {4, x + 0.5, y - 0.7, z - 1.2}};
}

// Bins hit when the residues of a two-residue CA chain lie d apart.
std::vector<double> BinsOfPairAt(const Energy& prototype, double d) {
  Energy e(prototype);
  ChainBuilder b;
  b.Add(ala, 'A', AlanineAt(0)).Add(ala, 'A', AlanineAt(d));
  ResidueArray residues(b.Build());
  e.Execute(residues.get());
  return std::vector<double>(e.ResidueBinEnergy[0], e.ResidueBinEnergy[0] + e.NBins);
}

TEST(Execute, BinsDistancesFromMinDistanceAndIgnoresTheEndOfTheRange) {
  auto e = Flat(0, false, 2.0, 17.0, 30);  // bin width 0.5
  struct Case {
    double d;
    int bin;  // -1: ignored
  };
  const Case cases[] = {{5.74, 7}, {1.2, 0}, {2.0, 0}, {16.99, 29}, {17.0, -1}, {40.0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    const auto bins = BinsOfPairAt(*e, c.d);
    for (int b = 0; b < 30; ++b) EXPECT_EQ(bins[b], b == c.bin ? 1.0 : 0.0) << "bin " << b;
  }
}

// Residues on a line whose consecutive gaps fall in bins 0, 1, 2, ... of a 0.5 A grid.
ResidueArray Staircase(int steps) {
  ChainBuilder b;
  double x = 0;
  for (int r = 0; r <= steps; ++r) {
    b.Add(ala, 'A', AlanineAt(x));
    x += 0.25 + 0.5 * r;
  }
  return ResidueArray(b.Build());
}

TEST(Execute, TotalCoversBinsBelowMaxApplicabilityDistanceAndSumUpAnyRange) {
  auto e = Flat(0, false, 0.0, 20.0, 40);
  e->MaxApplicabilityDistance = 15.0;
  e->ChainSeparationMax = 1;  // neighbours only: pair r, r+1 lands in bin r
  ResidueArray residues = Staircase(40);
  EXPECT_EQ(e->Execute(residues.get()), 30.0);  // bins 0..29
  EXPECT_EQ(e->TotalEnergy, 30.0);
  EXPECT_EQ(e->SumUp(-1, 100.0), 40.0);
  EXPECT_EQ(e->SumUp(5.0, 10.0), 10.0);
  EXPECT_EQ(e->SumUp(10.0, 5.0), 0.0);
  EXPECT_EQ(e->SumUp(-1, -1), 0.0);  // an upper end of -1 is an empty range

  e->MaxApplicabilityDistance = 0.0;
  EXPECT_EQ(e->Execute(residues.get()), 0.0);
  e->MaxApplicabilityDistance = -1;
  EXPECT_EQ(e->Execute(residues.get()), 0.0);
  e->MaxApplicabilityDistance = 1e300;  // beyond the range: every bin from distance 0
  EXPECT_EQ(e->Execute(residues.get()), 40.0);
}

TEST(Execute, SelfPairsLandInTheBinOfDistanceZero) {
  auto e = Flat(0, false, -2.0, 8.0, 10);
  e->ChainSeparationMin = 0;
  e->ChainDependent = 0;
  ResidueArray residues(ChainBuilder().Add(ala, 'A', AlanineAt(0)).Build());
  // With the range starting at -2 A, distance 0 is bin 2, where the total starts.
  EXPECT_EQ(e->Execute(residues.get()), 1.0);
  EXPECT_EQ(e->ResidueBinEnergy[0][2], 1.0);
  EXPECT_EQ(e->SumUp(-1, 1.0), 1.0);
  EXPECT_EQ(e->SumUp(-1, 0.0), 0.0);

  e->MaxApplicabilityDistance = -2.0;  // at MinDistance: nothing applies
  EXPECT_EQ(e->Execute(residues.get()), 0.0);
}

TEST(Execute, InfinityCountsTenPerPairAndPerOverflowingBin) {
  auto e = Flat(0, false, 0.0, 10.0, 10, INFINITY);
  ChainBuilder b;
  b.Add(ala, 'A', AlanineAt(0)).Add(ala, 'A', AlanineAt(3.2)).Add(ala, 'A', AlanineAt(6.4));
  ResidueArray residues(b.Build());
  // Pairs 0-1 (bin 3), 0-2 (bin 6), 1-2 (bin 3): three pairs at 10 each.
  EXPECT_EQ(e->Execute(residues.get()), 30.0);

  // Two +infinity pairs in one bin of one residue: 10 each, not 10 for the bin.
  ChainBuilder between;
  between.Add(ala, 'A', AlanineAt(0)).Add(ala, 'A', AlanineAt(3.2)).Add(ala, 'A', AlanineAt(-3.2));
  ResidueArray twoInOneBin(between.Build());
  // Pairs 0-1 and 0-2 (both bin 3, credited to residue 0), 1-2 (bin 6).
  EXPECT_EQ(e->Execute(twoInOneBin.get()), 30.0);
  EXPECT_EQ(e->ResidueBinEnergy[0][3], 20.0);

  // Two pairs of 1e308 in one bin of one residue overflow to +infinity, which counts 10.
  auto huge = Flat(0, false, 0.0, 10.0, 10, 0.0);
  huge->poten[ala][ala][3] = 1e308;
  ChainBuilder close;
  close.Add(ala, 'A', AlanineAt(0)).Add(ala, 'A', AlanineAt(3.2)).Add(ala, 'A', AlanineAt(3.2, 0.1));
  ResidueArray overflowing(close.Build());
  EXPECT_EQ(huge->Execute(overflowing.get()), 10.0);
  EXPECT_TRUE(std::isinf(huge->ResidueBinEnergy[0][3]));
  // The lean evaluation, one read per pair of the symmetric table, counts them alike.
  std::vector<double> shares;
  EXPECT_EQ(huge->EvaluateChain(*close.Build(), &shares), 10.0);
  EXPECT_EQ(shares[0], 10.0);
}

TEST(Execute, KindsChooseTheirAtoms) {
  ChainBuilder b;
  // A glycine with a backbone whose virtual CB lands at (2.0700, -0.7481, -1.2070), and an
  // alanine whose CB sits 5.25 A from that point along x; the alanine lacks its O.
  b.Add(gly, 'A', {{0, 0, 0, 0}, {1, 1.5, 0, 0}, {2, 2.0, 1.4, 0}, {3, 2.5, 2.0, 0}});
  b.Add(ala, 'A', {{0, 20, 0, 0}, {1, 21.5, 0, 0}, {2, 22.0, 1.4, 0},
                   {4, 7.3200, -0.7481, -1.2070}});
  struct Case {
    int kind;
    double total;
  };
  // CB: one pair at 5.25 A (bin 10 of 0.5 A bins), the glycine through its CA row.
  // CA: one pair at 20 A, bin 40. AllAtoms: 4 x 4 present atoms, the missing O skipped.
  for (int kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(kind);
    auto e = Flat(kind, false, 0.0, 30.0, 60);
    if (kind == 4) e->poten[gly][ala][10] = 7.0;
    ResidueArray residues(b.Build());
    const double total = e->Execute(residues.get());
    switch (kind) {
      case 0: EXPECT_EQ(total, 1.0); EXPECT_EQ(e->ResidueBinEnergy[0][40], 1.0); break;
      case 1: EXPECT_EQ(total, 16.0); break;
      case 2: case 3: EXPECT_EQ(total, 0.0); break;
      case 4:
        EXPECT_EQ(total, 7.0);
        EXPECT_EQ(e->ResidueBinEnergy[0][10], 7.0);
        EXPECT_EQ(e->Execute(residues.get()), 7.0);  // a second run finds the CBs in place
        break;
    }
  }
}

TEST(Execute, ChainRulesDecideWindowAndChains) {
  struct Case {
    int chainDependent;
    double creditedFirst, creditedSecond;  // residue 0 and 1 in chains A and B
  };
  const Case cases[] = {{-2, 0, 0}, {-1, 1, 0}, {0, 1, 1}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chainDependent);
    auto e = Flat(0, false, 0.0, 10.0, 10);
    e->ChainDependent = c.chainDependent;
    ChainBuilder b;
    b.Add(ala, 'A', AlanineAt(0)).Add(ala, 'B', AlanineAt(4));
    ResidueArray residues(b.Build());
    e->Execute(residues.get());
    EXPECT_EQ(e->ResidueBinEnergy[0][4], c.creditedFirst);
    EXPECT_EQ(e->ResidueBinEnergy[1][4], c.creditedSecond);
  }
  // Neighbours in the array across a chain break still count as one position apart, unless
  // separations count within chains: then the chain rule alone pairs them.
  auto e = Flat(0, false, 0.0, 10.0, 10);
  e->ChainSeparationMin = 3;
  ChainBuilder b;
  b.Add(ala, 'A', AlanineAt(0)).Add(ala, 'B', AlanineAt(4)).Add(ala, 'B', AlanineAt(8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chainDependent);
    e->ChainDependent = c.chainDependent;
    e->separationScope = SeparationScope::ResidueArray;
    ResidueArray residues(b.Build());
    EXPECT_EQ(e->Execute(residues.get()), 0.0);
    e->separationScope = SeparationScope::Chain;
    ResidueArray again(b.Build());
    e->Execute(again.get());
    EXPECT_EQ(e->ResidueBinEnergy[0][4], c.creditedFirst);
    EXPECT_EQ(e->ResidueBinEnergy[1][4], c.creditedSecond);
    EXPECT_EQ(e->ResidueBinEnergy[0][8], c.creditedFirst);  // residue 2, also in chain B
    EXPECT_EQ(e->ResidueBinEnergy[2][8], c.creditedSecond);
  }
}

TEST(Execute, DirectedClassesFollowTheCbDirections) {
  struct Case {
    double cbI[3], cbK[3];
    int fromI, fromK;
  };
  const Case cases[] = {
      {{1, 0, 0}, {6, 0, 0}, 0, 0},   {{1, 0, 0}, {4, 0, 0}, 1, 1},
      {{-1, 0, 0}, {6, 0, 0}, 2, 2},  {{0, 1, 0}, {5, -1, 0}, 2, 2},
      {{1, 1, 0}, {6, -2, 0}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "CB i " << c.cbI[0] << "," << c.cbI[1] << " CB k "
                                      << c.cbK[0] << "," << c.cbK[1]);
    auto e = Flat(4, true, 0.0, 20.0, 20, 0.0);
    e->ChainDependent = 0;
    // Block c of the alanine-alanine cell holds 10^c, so the credited value names the class.
    for (int block = 0; block < 3; ++block)
      for (int bin = 0; bin < 20; ++bin) e->poten[block * 20][block * 20][bin] = std::pow(10, block);
    ChainBuilder b;
    b.Add(ala, 'A', {{0, -1, 0.5, 0}, {1, 0, 0, 0}, {2, 0.5, 1.4, 0}, {4, c.cbI[0], c.cbI[1], c.cbI[2]}});
    b.Add(ala, 'A', {{0, 4, 0.5, 0}, {1, 5, 0, 0}, {2, 5.5, 1.4, 0}, {4, c.cbK[0], c.cbK[1], c.cbK[2]}});
    ResidueArray residues(b.Build());
    e->Execute(residues.get());
    EXPECT_EQ(e->SumUp(-1, 100), std::pow(10, c.fromI) + std::pow(10, c.fromK));
    double fromI = 0, fromK = 0;
    for (int bin = 0; bin < 20; ++bin) fromI += e->ResidueBinEnergy[0][bin], fromK += e->ResidueBinEnergy[1][bin];
    EXPECT_EQ(fromI, std::pow(10, c.fromI));
    EXPECT_EQ(fromK, std::pow(10, c.fromK));
  }
}

TEST(Execute, EmptyArrayAndDegenerateInputScoreZero) {
  auto e = Flat(4, false, 0.0, 10.0, 10);
  Chain empty('*', "empty.pdb");
  Residue** none = empty.MkRes();
  EXPECT_EQ(e->Execute(none), 0.0);
  EXPECT_EQ(e->NResidues, 0);
  EXPECT_EQ(e->SumUp(-1, 100), 0.0);
  delete[] none;

  // Coordinates that are not numbers give distances that are ignored, not binned.
  auto all = Flat(1, false, 0.0, 10.0, 10);
  ChainBuilder b;
  b.Add(ala, 'A', AlanineAt(NAN)).Add(ala, 'A', AlanineAt(3.0));
  ResidueArray residues(b.Build());
  all->ChainSeparationMin = 1;
  EXPECT_EQ(all->Execute(residues.get()), 0.0);

  auto noBins = Flat(4, false, 0.0, 10.0, 0);
  ResidueArray more(ChainBuilder().Add(ala, 'A', AlanineAt(0)).Add(ala, 'A', AlanineAt(3)).Build());
  EXPECT_EQ(noBins->Execute(more.get()), 0.0);
}

}  // namespace
}  // namespace pairpot::testing
