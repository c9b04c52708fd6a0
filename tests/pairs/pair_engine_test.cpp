// The cell-list pair engine against the straightforward loop: same pairs, same bins, same
// per-residue energies, same printed totals — on random structures and on real ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "potential/energy.h"
#include "pairs/pair_engine.h"
#include "tests/support/random_potential.h"
#include "tests/support/reference_energy.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

// The total of the straightforward table, summed like Energy::Execute sums its own.
double ReferenceTotal(const Energy& e, const std::vector<std::vector<double>>& table) {
  auto endBin = [&](double distance) {
    const double q = ((distance - e.MinDistance) / (e.MaxDistance - e.MinDistance)) * e.NBins;
    if (std::isnan(q)) return 0;
    if (q >= e.NBins) return e.NBins;
    return q < 0 ? -1 : static_cast<int>(q);
  };
  const int low = std::max(0, endBin(0.0));
  const int high = endBin(e.MaxApplicabilityDistance);
  double total = 0;
  for (int bin = low; bin < high; ++bin)
    for (const auto& row : table) total += row[bin] > DBL_MAX ? 10.0 : row[bin];
  return total;
}

std::string Printed(double value) {
  char text[64];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

// Scores `chain` both ways and compares every residue-bin entry and the printed total.
void ExpectSameAsReference(const Params& p, std::unique_ptr<Chain> (*make)(), std::mt19937& rng) {
  auto energy = RandomPotential(p, rng);
  ResidueArray engineResidues(make());
  ResidueArray referenceResidues(make());
  const double total = energy->Execute(engineResidues.get());
  const auto reference =
      ReferenceResidueBinEnergy(*energy, referenceResidues.get(), referenceResidues.size());
  ASSERT_EQ(energy->NResidues, referenceResidues.size());
  int differing = 0;
  for (int r = 0; r < energy->NResidues; ++r)
    for (int b = 0; b < energy->NBins; ++b) {
      const double got = energy->ResidueBinEnergy[r][b], want = reference[r][b];
      const bool same = got == want || std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
      if (!same && ++differing <= 3)
        ADD_FAILURE() << "residue " << r << " bin " << b << ": engine " << got << ", loop " << want;
    }
  EXPECT_EQ(Printed(total), Printed(ReferenceTotal(*energy, reference)));
}

std::mt19937 structureRng;
std::unique_ptr<Chain> MakeRandom() {
  std::mt19937 copy = structureRng;  // the same structure for both sides
  return RandomChain(copy, 60, 2, 2);
}

TEST(PairEngine, MatchesReferenceLoopOnRandomStructures) {
  std::mt19937 rng(20261216);
  const int kinds[] = {0, 1, 2, 3, 4};
  const int chainRules[] = {-2, -1, 0, 1, 2, 3};
  const int separationMins[] = {0, 1, 3};
  const int separationMaxes[] = {-1, 4};
  struct Range {
    double min, max;
    int bins;
  };
  const Range ranges[] = {{0.0, 12.0, 24}, {-3.0, 9.0, 8}, {2.0, 17.0, 30}, {0.0, 10.0, 0}};
  int config = 0;
  for (int kind : kinds)
    for (bool directed : {false, true})
      for (int chainRule : chainRules)
        for (int sepMin : separationMins)
          for (int sepMax : separationMaxes)
            for (const Range& range : ranges) {
              // Every combination on kinds 0 and 4, a sample of the rest (kind 1 is large).
              if (kind == 1 && (config++ % 5) != 0) continue;
              structureRng.seed(static_cast<unsigned>(rng()));
              Params p{kind, directed, chainRule, sepMin, sepMax, range.min, range.max, range.bins};
              SCOPED_TRACE(::testing::Message()
                           << "kind " << kind << (directed ? " directed" : "") << " chain rule "
                           << chainRule << " separation " << sepMin << ".." << sepMax
                           << " range " << range.min << ".." << range.max << "/" << range.bins);
              ExpectSameAsReference(p, MakeRandom, rng);
              if (HasFailure()) return;
            }
}

std::string corpusFile;
std::unique_ptr<Chain> MakeCorpus() { return ReadChain(corpusFile); }

TEST(PairEngine, MatchesReferenceLoopOnRealStructures) {
  std::mt19937 rng(7);
  // 1ubq: one chain; 1hpv: a dimer; 1tos: three NMR models; pept: a chain E peptide.
  const char* files[] = {"1ubq.pdb.gz", "1hpv.pdb.gz", "1tos.pdb.gz", "pept.pdb.gz"};
  const Params potentials[] = {
      {4, false, 0, 1, -1, 0.0, 15.0, 30},  {4, true, 0, 3, -1, 0.0, 15.0, 30},
      {0, false, 1, 3, 20, 2.0, 17.0, 30},  {1, false, 2, 1, -1, 0.0, 8.0, 16},
      {1, true, 3, 0, -1, -1.0, 6.0, 7},    {4, true, -1, 0, 5, 0.0, 12.0, 12},
  };
  for (const char* file : files)
    for (const Params& p : potentials) {
      corpusFile = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + file;
      SCOPED_TRACE(::testing::Message() << file << " kind " << p.atomType
                                      << (p.directed ? " directed" : "") << " chain rule "
                                      << p.chainDependent);
      ExpectSameAsReference(p, MakeCorpus, rng);
    }
}

// The shipped potentials on ubiquitin, as the two-argument scorer prints them. The values were
// first printed by build/main_simple_energy; this test holds them to the reference loop as well,
// so a change of the defaults or of scoring shows here.
TEST(PairEngine, ShippedPotentialsScoreUbiquitinLikeTheReferenceLoop) {
  struct Case {
    const char* potential;
    const char* printed;
  };
  const Case cases[] = {{"cb.pot", "-34.5308"},
                        {"ca.pot", "-7.29216"},
                        {"all.pot", "-1989.42"},
                        {"cb-directed.pot", "-38.6479"}};
  corpusFile = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.potential);
    const std::string path = std::string(PAIRPOT_SOURCE_DIR) + "/potentials/" + c.potential;
    Energy energy(path.c_str());
    ResidueArray engineResidues(MakeCorpus());
    ResidueArray referenceResidues(MakeCorpus());
    EXPECT_EQ(Printed(energy.Execute(engineResidues.get())), c.printed);
    const auto reference =
        ReferenceResidueBinEnergy(energy, referenceResidues.get(), referenceResidues.size());
    EXPECT_EQ(Printed(ReferenceTotal(energy, reference)), c.printed);
  }
}

// The walk tests whole runs of candidates in a vectorised loop; one candidate at a time must give
// the same pairs, bins and credits in the same order (the order fixes the bits of every sum).
TEST(PairEngine, VectorisedAndScalarWalksVisitTheSamePairsInTheSameOrder) {
  struct Visited {
    int atom, partnerAtom, bin;
    bool forward, backward;
    bool operator==(const Visited&) const = default;
  };
  auto walk = [](const PairEngine& engine, auto kernel) {
    std::vector<Visited> visited;
    engine.ForEachAtomPair<decltype(kernel)::value>([&](const AtomPair& pair) {
      visited.push_back({pair.atom, pair.partnerAtom, pair.bin, pair.forward, pair.backward});
    });
    return visited;
  };
  using Vectorised = std::integral_constant<PairKernel, PairKernel::Vectorised>;
  using Scalar = std::integral_constant<PairKernel, PairKernel::Scalar>;
  const Params rules[] = {
      {1, false, 0, 3, -1, 0.0, 10.0, 20}, {1, false, 1, 0, -1, -1.0, 6.0, 7},
      {1, false, 2, 1, 6, 2.0, 8.0, 12},   {4, true, 3, 3, -1, 0.0, 15.0, 30},
      {0, false, -1, 0, 5, 0.0, 12.0, 24},
  };
  std::mt19937 rng(9);
  // 1d3z: every NMR model in one chain, so cells crowded with overlapping models.
  for (const char* file : {"1ubq", "1hpv", "1d3z", "pept"}) {
    auto chain = ReadChain(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + file + ".pdb.gz");
    for (const Params& p : rules) {
      SCOPED_TRACE(::testing::Message() << file << " kind " << p.atomType << " chain rule "
                                        << p.chainDependent);
      const PairEngine engine(PairRules::Of(*RandomPotential(p, rng)), *chain);
      const auto vectorised = walk(engine, Vectorised{});
      EXPECT_GT(vectorised.size(), 0u);
      EXPECT_TRUE(vectorised == walk(engine, Scalar{}));
    }
  }
}

TEST(PairEngine, StrayAtomFarAwayStillPairsCorrectly) {
  // One atom thousands of angstroms away must neither break the grid nor lose nearby pairs.
  auto make = [] {
    ChainBuilder b;
    b.Add(0, 'A', {{0, 0, 0, 0}, {1, 1.5, 0, 0}, {2, 2.0, 1.4, 0}, {4, 2.0, -0.7, -1.2}});
    b.Add(0, 'A', {{0, 4, 0, 0}, {1, 5.5, 0, 0}, {2, 6.0, 1.4, 0}, {4, 6.0, -0.7, -1.2}});
    b.Add(0, 'A', {{0, 9999, 0, 0}, {1, 9999.5, 0, 0}, {2, 9999, 1.4, 0}, {4, 9998, 0, 0}});
    b.Add(0, 'A', {{0, 8, 0, 0}, {1, 9.5, 0, 0}, {2, 10.0, 1.4, 0}, {4, 10.0, -0.7, -1.2}});
    return b.Build();
  };
  std::mt19937 rng(3);
  ExpectSameAsReference({1, false, 0, 0, -1, 0.0, 10.0, 20}, +make, rng);
}

}  // namespace
}  // namespace pairpot::testing
