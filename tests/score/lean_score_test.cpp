// The per-bin evaluation straight from the chain's arrays against the residue-object path: the
// same per-residue, per-bin energies and totals to the last bit (one walk, one order of
// additions), and within 1e-12 of the straightforward loop. (Scoring without the per-bin table
// reads a symmetric table once per pair and may differ in the last bits: corpus_totals_test.)
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "batch/structure_score.h"
#include "builders/builder.h"
#include "potential/energy.h"
#include "tests/support/random_potential.h"
#include "tests/support/reference_energy.h"
#include "tests/support/synthetic_chain.h"

namespace pairpot::testing {
namespace {

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }
std::vector<uint64_t> Bits(const std::vector<double>& values) {
  std::vector<uint64_t> bits;
  for (double value : values) bits.push_back(Bits(value));
  return bits;
}

// Scores `chain` both ways with `energy` and compares everything bit for bit; when `reference`
// is set, also every entry with the straightforward loop.
void ExpectLeanSameAsObjects(Energy& energy, Chain& chain, bool reference) {
  const Chain untouched(&chain);
  struct {
    double energy;
    std::vector<double> residueEnergies;
  } lean;
  lean.energy = energy.ExecuteChain(chain);
  lean.residueEnergies = energy.ResidueShares();
  const int n = energy.NResidues;
  ASSERT_EQ(n, chain.residueCount);
  const std::vector<double> leanBins(energy.ResidueBinEnergy[0],
                                     energy.ResidueBinEnergy[0] + std::size_t(n) * energy.NBins);
  // The lean path places C-betas on the side and leaves the chain's arrays as they were.
  EXPECT_EQ(Bits(chain.atomX), Bits(untouched.atomX));
  EXPECT_EQ(chain.atomMissing, untouched.atomMissing);

  ResidueList residues(chain);
  const double objectTotal = energy.Execute(residues.get());
  EXPECT_EQ(Bits(lean.energy), Bits(objectTotal)) << lean.energy << " vs " << objectTotal;
  int differing = 0;
  for (int r = 0; r < n; ++r) {
    double share = 0.0;
    int first = 0, end = 0;
    energy.TotalBinRange(first, end);
    for (int b = first; b < end; ++b) share += CountedEnergy(energy.ResidueBinEnergy[r][b]);
    EXPECT_EQ(Bits(lean.residueEnergies[r]), Bits(share)) << "residue " << r;
    for (int b = 0; b < energy.NBins; ++b) {
      const double got = leanBins[std::size_t(r) * energy.NBins + b];
      if (Bits(got) != Bits(energy.ResidueBinEnergy[r][b]) && ++differing <= 3)
        ADD_FAILURE() << "residue " << r << " bin " << b << ": lean " << got << ", objects "
                      << energy.ResidueBinEnergy[r][b];
    }
  }
  if (!reference) return;
  ResidueList fresh(chain);
  const auto loop = ReferenceResidueBinEnergy(energy, fresh.get(), fresh.size());
  for (int r = 0; r < n; ++r)
    for (int b = 0; b < energy.NBins; ++b) {
      const double got = leanBins[std::size_t(r) * energy.NBins + b], want = loop[r][b];
      if (!(got == want || std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want))) &&
          ++differing <= 3)
        ADD_FAILURE() << "residue " << r << " bin " << b << ": lean " << got << ", loop " << want;
    }
}

// Every corpus structure under every shipped potential and random potentials of the kinds the
// shipped ones lack (directed CA and all-atom), each under four chain rules: pairs counted from
// both sides or once, across chains or not.
TEST(LeanScore, SameBitsAsResidueObjectsOnTheCorpus) {
  const char* files[] = {"1a0q", "1a1p", "1cs4", "1d3z", "1fx2", "1hpv", "1tii", "1tos",
                         "1ubq", "2hhb", "2jo4", "3al1", "4JSV", "4at1", "il2",  "pept"};
  std::vector<std::unique_ptr<Energy>> potentials;
  for (const char* name : {"cb.pot", "ca.pot", "all.pot", "cb-directed.pot"})
    potentials.push_back(std::make_unique<Energy>(
        (std::string(PAIRPOT_SOURCE_DIR) + "/potentials/" + name).c_str()));
  std::mt19937 rng(12);
  potentials.push_back(RandomPotential({0, true, 0, 3, -1, 0.0, 15.0, 30}, rng));
  potentials.push_back(RandomPotential({1, true, 0, 1, -1, 0.0, 8.0, 16}, rng));
  for (const char* file : files) {
    auto chain = ReadChain(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + file + ".pdb.gz");
    for (auto& energy : potentials)
      for (int chainRule : {0, 1, 2, 3}) {
        energy->ChainDependent = chainRule;
        // The loop is quadratic: all-atom on the larger structures would take seconds.
        const bool reference = energy->AtomType != 1 || chain->atomX.size() < 2000;
        SCOPED_TRACE(::testing::Message() << file << " " << energy->Name << " chain rule "
                                          << chainRule);
        ExpectLeanSameAsObjects(*energy, *chain, reference);
        if (HasFailure()) return;
      }
  }
}

// Chains the reader does not make but callers can: missing C-betas and backbone atoms, atoms
// that are not finite, several chains and models, and no residues at all.
TEST(LeanScore, SameBitsOnUnusualChains) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto unusual = [&] {
    ChainBuilder b;
    b.Add(0, 'A', {{0, 0, 0, 0}, {1, 1.5, 0, 0}, {2, 2.0, 1.4, 0}});           // ALA without CB
    b.Add(7, 'A', {{0, 4, 0, 0}, {1, 5.5, 0, 0}});                             // GLY without C
    b.Add(3, 'A', {{0, 8, 0, 0}, {1, 9.5, 0, 0}, {2, 10, 1.4, 0}, {4, nan, 0, 0}});
    b.Add(7, 'A', {{0, 8, 3, 0}, {1, 9.5, 3, 0}, {2, 10, 4.4, 0}, {3, 11, 5, 0}});
    b.Add(1, 'B', {{0, 2, 3, 1}, {1, 3.5, 3, 1}, {2, 4, 4.4, 1}, {4, 3, 2, 2}}, 1);
    b.Add(7, 'B', {{0, nan, 3, 1}, {1, 6, 3, 1}, {2, 7, 4.4, 1}}, 1);           // NaN virtual CB
    return b.Build();
  };
  std::mt19937 rng(5);
  for (int kind : {0, 1, 4})
    for (bool directed : {false, true})
      for (int chainRule : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "kind " << kind << (directed ? " directed" : "")
                                          << " chain rule " << chainRule);
        auto energy = RandomPotential({kind, directed, chainRule, 0, -1, 0.0, 12.0, 24}, rng);
        ExpectLeanSameAsObjects(*energy, *unusual(), true);
        std::mt19937 walk(static_cast<unsigned>(rng()));
        ExpectLeanSameAsObjects(*energy, *RandomChain(walk, 80, 3, 2), true);
        const auto empty = ChainBuilder().Build();
        EXPECT_EQ(ScoreChain(*empty, *energy, true).energy, 0.0);
        EXPECT_EQ(energy->NResidues, 0);
      }
}

// Building counts pairs through the same lean entry: the counts must be those of the residues.
TEST(LeanScore, BuildCountsSameAsResidueObjects) {
  for (const char* file : {"1tos", "1hpv", "2hhb", "pept"})
    for (PotentialKind kind : {PotentialKind::CA, PotentialKind::CB, PotentialKind::AllAtoms})
      for (bool directed : {false, true})
        for (bool allModels : {false, true}) {
          if (kind == PotentialKind::CA && directed) continue;  // a kind that cannot be stored
          SCOPED_TRACE(::testing::Message() << file << " kind " << static_cast<int>(kind)
                                            << (directed ? " directed" : "")
                                            << (allModels ? " all models" : ""));
          BuildOptions options = BuildOptions::ForKind(kind, directed);
          options.allModels = allModels;
          PairCounts lean(options), objects(options);
          auto chain = ReadChain(std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/" + file + ".pdb.gz");
          lean.Add(*chain);
          ResidueList residues(*chain);
          objects.Add(residues.get(), residues.size());
          EXPECT_EQ(lean.atoms, objects.atoms);
          EXPECT_EQ(lean.pairs, objects.pairs);
          int differing = 0;
          for (int c = 0; c < lean.Classes(); ++c)
            for (int a = 0; a < lean.BlockSize(); ++a)
              for (int b = 0; b < lean.BlockSize(); ++b)
                for (int bin = 0; bin < options.nBins; ++bin)
                  if (lean.Count(c, a, b, bin) != objects.Count(c, a, b, bin) && ++differing <= 3)
                    ADD_FAILURE() << "class " << c << " types " << a << ", " << b << " bin " << bin;
        }
}

}  // namespace
}  // namespace pairpot::testing
