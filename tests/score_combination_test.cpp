// Score combinations: the manifest, weights, per-term energies equal to each term alone.
#include "potential/score_combination.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "potential/energy.h"
#include "potential/term_table.h"
#include "potential_fixture.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::testing {
namespace {

// Checks a weighted sum of potentials against its parts. The first test writes a three-term
// manifest, loads it, scores ubiquitin through a copy of the combination and compares the
// unweighted terms with independent calculations. The second loads a bare potential file as a
// combination of one term, then feeds in broken manifests and looks for the expected text in the
// exception.
const std::string source = PAIRPOT_SOURCE_DIR;
const std::string ubiquitin = source + "/data/corpus/1ubq.pdb.gz";

// Reads the structure anew on every call, so nothing an earlier scoring did to a chain or its
// residues can reach this reference value.
double Alone(const std::string& potential) {
  Chain chain('*', ubiquitin.c_str());
  chain.remarks = nullptr;
  chain.ReadPDB();
  const ResidueList residues(chain);
  Energy energy(potential.c_str());
  return energy.Execute(residues.get());
}

TEST(ScoreCombination, TermsEqualEachPartAloneAndTotalIsWeighted) {
  const TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which closes the file before Load
  // opens it.
  std::ofstream(dir.File("mix.score"))
      << "# two pair terms and a term table\npairpot-score 1\nname mix\n"
      << "term cb " << source << "/potentials/cb.pot 2\n"
      << "term all " << source << "/potentials/all.pot -0.5   # a comment\n"
      << "term burial " << source << "/potentials/burial.term 3\n";
  ScoreCombination combination = ScoreCombination::Load(dir.File("mix.score"));
  EXPECT_EQ(combination.Name(), "mix");
  EXPECT_EQ(combination.TermNames(), (std::vector<std::string>{"cb", "all", "burial"}));

  Chain chain('*', ubiquitin.c_str());
  chain.remarks = nullptr;
  ASSERT_TRUE(chain.ReadPDB());
  ScoreCombination copy(combination);
  const ScoreResult result = copy.Score(chain);
  const double cb = Alone(source + "/potentials/cb.pot");
  const double all = Alone(source + "/potentials/all.pot");
  EXPECT_EQ(result.terms[0], cb) << "the CB term's virtual C-betas must not leak into others";
  EXPECT_EQ(result.terms[1], all);
  const ResidueList residues(chain);
  const double burial = TermTable::Read(source + "/potentials/burial.term")
                            .Evaluate(residues.get(), chain.residueCount);
  EXPECT_EQ(result.terms[2], burial);
  // Terms are stored before weighting, so the weights 2, -0.5 and 3 come in only here. The
  // comparison allows for rounding, since the order of the additions may differ.
  EXPECT_DOUBLE_EQ(result.total, 2 * cb - 0.5 * all + 3 * burial);
  EXPECT_EQ(copy.Score(chain).total, result.total) << "scoring twice gives the same";
}

TEST(ScoreCombination, PotentialFileIsOneTermAndManifestErrorsNameTheLine) {
  const ScoreCombination single = ScoreCombination::Load(source + "/potentials/cb.pot");
  EXPECT_EQ(single.TermNames(), std::vector<std::string>{"cb"});
  EXPECT_EQ(single.Weights(), std::vector<double>{1.0});

  const TempDir dir;
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"term cb cb.pot 1\n", ":1: the first directive"},
      {"pairpot-score 2\n", ":1: score manifest version"},
      {"pairpot-score 1\nterm cb missing.pot 1\n", ":2: "},
      {"pairpot-score 1\nterm cb cb.pot one\n", ":2: weight \"one\""},
      {"pairpot-score 1\nweights 1 2\n", ":2: unknown directive"},
      {"pairpot-score 1\n", "no term"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir.File("bad.score")) << c.text;
    try {
      ScoreCombination::Load(dir.File("bad.score"));
      // Reached only when Load returns normally; without it a manifest accepted by mistake would
      // pass.
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pairpot::testing
