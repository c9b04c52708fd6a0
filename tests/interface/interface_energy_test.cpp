// Interface energies split from the score's own residue shares: on haemoglobin (four chains) the
// parts across every pair of chains and the part within chains add up to the file's total, each
// term's part within chains is what the chains score alone (for the pair terms, whose pairs do
// not change when a partner is taken away), and each interface's residues add up to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "batch/structure_input.h"
#include "interface/interface_energy.h"
#include "score/score.h"
#include "structure/chain.h"

namespace pairpot {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;

// The whole load is kept: its chains borrow the path it owns as their file name.
LoadedStructure Loaded(const std::string& path) {
  LoadedStructure loaded = LoadStructure(path, InputOptions());
  EXPECT_TRUE(loaded.ok()) << loaded.message;
  return loaded;
}

double Tolerance(double value) { return 1e-9 * std::max(1.0, std::fabs(value)); }

TEST(InterfaceEnergy, HaemoglobinInterfacesAndChainsAddUpToTheTotal) {
  LoadedStructure loaded = Loaded(source + "/data/corpus/2hhb.pdb.gz");
  StructureModel& model = loaded.models.front();
  Chain& chain = *model.chain;
  Score score = Score::Load(source + "/potentials/default.score");
  ASSERT_EQ(model.chains, "ABCD");

  // Every pair of chains named in turn, touching or not, so no part across chains is left out.
  std::vector<double> across(score.TermCount(), 0.0);
  double acrossWeighted = 0.0, total = 0.0, withinChains = 0.0;
  for (size_t a = 0; a < model.chains.size(); ++a)
    for (size_t b = a + 1; b < model.chains.size(); ++b) {
      const InterfaceSides sides{model.chains.substr(a, 1), model.chains.substr(b, 1)};
      const ComplexInterfaces complex = ScoreInterfaces(chain, score, sides);
      ASSERT_TRUE(complex.ok()) << complex.message;
      ASSERT_EQ(complex.interfaces.size(), 1u);
      const InterfaceEnergy& f = complex.interfaces[0];
      total = complex.total;
      withinChains = complex.withinChains;
      for (size_t t = 0; t < score.TermCount(); ++t) across[t] += f.terms[t];
      acrossWeighted += f.energy;
      // The residues' parts add up to the interface's.
      double residues = 0.0;
      for (const InterfaceResidue& r : f.residues) residues += r.energy;
      EXPECT_NEAR(residues, f.energy, Tolerance(f.energy)) << SidesText(sides);
    }
  EXPECT_NEAR(acrossWeighted + withinChains, total, Tolerance(total));
  EXPECT_LT(acrossWeighted, 0.0) << "haemoglobin's interfaces are favourable";

  // The pair terms' parts within chains are the chains scored alone.
  const ScoreResult whole = score.Evaluate(chain);
  for (size_t t = 0; t < score.TermCount(); ++t) {
    if (std::string(score.Term(t).Kind()) != "pair") continue;
    double alone = 0.0;
    for (char id : model.chains) {
      std::unique_ptr<Chain> single =
          CopyResidues(chain, [&](int r) { return chain.resChainId[r] == id; });
      alone += score.Term(t).Evaluate(*single, nullptr);
    }
    EXPECT_NEAR(whole.terms[t] - across[t], alone, Tolerance(alone)) << score.TermNames()[t];
    EXPECT_NE(across[t], 0.0) << score.TermNames()[t];
  }
}

TEST(InterfaceEnergy, ChainsInContactAreFoundAndMeasured) {
  LoadedStructure loaded = Loaded(source + "/data/corpus/2hhb.pdb.gz");
  StructureModel& model = loaded.models.front();
  Score score = Score::Load(source + "/potentials/default.score");
  const ComplexInterfaces complex = ScoreInterfaces(*model.chain, score);
  ASSERT_TRUE(complex.ok());
  // alpha1-beta1, alpha1-beta2 and their copies touch; so do the two alphas' ends.
  std::vector<std::string> found;
  for (const InterfaceEnergy& f : complex.interfaces) {
    found.push_back(SidesText(f.sides));
    EXPECT_TRUE(f.ok()) << f.message;
    EXPECT_GT(f.contactArea, 0.0);
    EXPECT_GT(f.contacts, 0);
    EXPECT_GT(f.leftResidues, 0);
    EXPECT_GT(f.rightResidues, 0);
  }
  for (const char* expected : {"A:B", "A:D", "B:C", "C:D"})
    EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << expected;
  // A side of two chains against the others holds both alpha-beta contacts of each.
  const ComplexInterfaces dimers = ScoreInterfaces(*model.chain, score, InterfaceSides{"AB", "CD"});
  ASSERT_TRUE(dimers.ok());
  const InterfaceEnergy& f = dimers.interfaces.at(0);
  double pairs = 0.0;
  for (const char* left : {"A", "B"})
    for (const char* right : {"C", "D"})
      pairs += ScoreInterfaces(*model.chain, score, InterfaceSides{left, right}).interfaces[0].energy;
  EXPECT_NEAR(f.energy, pairs, Tolerance(pairs));
}

}  // namespace
}  // namespace pairpot
