// Scores: the manifest, weights, per-term energies equal to each term alone, residue shares that
// add up, and files of the wrong kind refused with a message that says what they are.
#include "score/score.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "potential/energy.h"
#include "score/term_table.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"
#include "structure/chain.h"
#include "structure/residue_list.h"

namespace pairpot::testing {
namespace {

// Checks how weighted combinations of scoring terms are loaded, evaluated and identified. Each
// test writes small manifests or damaged files into a temporary directory, loads them through
// Score::Load and either scores one ubiquitin structure or matches the text of the exception. The
// expected energies come from running each potential or term table by itself, outside the
// combination. Manifest and CbTerm build the weight cases, and the file that Manifest leaves on
// disk is also what the command-line runs read, so it has to be written before each run.
const std::string source = PAIRPOT_SOURCE_DIR;
const std::string ubiquitin = source + "/data/corpus/1ubq.pdb.gz";

// Gives the reference energy of one potential: a freshly read chain goes through Energy::Execute
// on residue objects, so nothing that a combined evaluation did to its own chain can reach this
// number.
double Alone(const std::string& potential) {
  Chain chain('*', ubiquitin.c_str());
  chain.remarks = nullptr;
  chain.ReadPDB();
  const ResidueList residues(chain);
  Energy energy(potential.c_str());
  return energy.Execute(residues.get());
}

// The weights 2, -0.5 and 3 differ in size and sign, so swapped terms, or a weight applied to a
// reported term energy, would show up.
TEST(Score, TermsEqualEachPartAloneAndTotalIsWeighted) {
  const TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Score::Load opens it.
  std::ofstream(dir.File("mix.score"))
      << "# two pair terms and a term table\npairpot-score 1\nname mix\n"
      << "term cb " << source << "/potentials/cb.pot 2\n"
      << "term all " << source << "/potentials/all.pot -0.5   # a comment\n"
      << "term burial " << source << "/potentials/burial.term 3\n";
  Score combination = Score::Load(dir.File("mix.score"));
  EXPECT_EQ(combination.Name(), "mix");
  EXPECT_EQ(combination.TermNames(), (std::vector<std::string>{"cb", "all", "burial"}));

  Chain chain('*', ubiquitin.c_str());
  chain.remarks = nullptr;
  ASSERT_TRUE(chain.ReadPDB());
  // Scoring is done on a copy, so that its signature can later be compared with that of an object
  // that has never scored anything.
  Score copy(combination);
  const ScoreResult result = copy.Evaluate(chain);
  const double cb = Alone(source + "/potentials/cb.pot");
  const double all = Alone(source + "/potentials/all.pot");
  // Alone sums per bin, a term per pair: the same credits added in another order.
  EXPECT_NEAR(result.terms[0], cb, 1e-12 * std::abs(cb))
      << "the CB term's virtual C-betas must not leak into others";
  // result.terms holds energies before weighting: the all-atom term is compared with the plain
  // energy, not with -0.5 times it.
  EXPECT_NEAR(result.terms[1], all, 1e-12 * std::abs(all));
  const ResidueList residues(chain);
  const double burial = TermTable::Read(source + "/potentials/burial.term")
                            .Evaluate(residues.get(), chain.residueCount);
  // Exact equality is asked here, unlike for the pair terms, because both sides come from the same
  // table evaluation over the same residues.
  EXPECT_EQ(result.terms[2], burial);
  EXPECT_DOUBLE_EQ(result.total, 2 * result.terms[0] - 0.5 * result.terms[1] + 3 * burial);
  EXPECT_EQ(copy.Evaluate(chain).total, result.total) << "scoring twice gives the same";

  // The second argument asks for residue shares as well: one list per term, unweighted, and one
  // weighted list for the total.
  const ScoreResult shares = copy.Evaluate(chain, true);
  EXPECT_EQ(shares.terms, result.terms) << "asking for residues does not change the terms";
  ASSERT_EQ(shares.residueTerms.size(), 3u);
  ASSERT_EQ(shares.residueTotal.size(), static_cast<size_t>(chain.residueCount));
  double sum = 0;
  for (double share : shares.residueTotal) sum += share;
  // Adding the shares residue by residue rounds differently from the total, hence a relative
  // tolerance instead of equality.
  EXPECT_NEAR(sum, result.total, 1e-9 * std::abs(result.total));
  for (size_t t = 0; t < 3; ++t) {
    ASSERT_EQ(shares.residueTerms[t].size(), static_cast<size_t>(chain.residueCount));
    double termSum = 0;
    for (double share : shares.residueTerms[t]) termSum += share;
    EXPECT_NEAR(termSum, result.terms[t], 1e-9 * std::abs(result.terms[t])) << "term " << t;
  }
  EXPECT_EQ(combination.TermKinds(), (std::vector<std::string>{"pair", "pair", "burial"}));
  // Evaluating must not alter what identifies a score, so the used copy and the unused original
  // still agree.
  EXPECT_EQ(copy.Signature(), combination.Signature());
  // The lengths are those of hexadecimal digests: 32 bytes give 64 digits for SHA-256, and 20
  // bytes give 40 for SHA-1.
  EXPECT_EQ(combination.TermSignatures()[2].size(), 64u) << "SHA-256 of the term file";
  EXPECT_EQ(combination.TermSignatures()[0].size(), 40u) << "SHA-1 of the pair tables";
}

// Each bad path must raise a std::runtime_error whose text contains the given words. An exception
// of another type is not caught here and fails the test.
TEST(Score, FileOfTheWrongKindSaysWhatItIs) {
  const TempDir dir;
  std::ofstream(dir.File("notes.txt")) << "some words\n";
  // The valid first line marks this as a term file, so the complaint has to be about the unknown
  // kind and not about an unrecognised file.
  std::ofstream(dir.File("odd.term")) << "pairpot-term 1\nkind sideways\n";
  {
    // The file is copied in binary mode and cut at half its length: the beginning is still that of
    // a genuine potential, and only the missing rest can give it away.
    std::ifstream whole(source + "/potentials/cb.pot", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    std::ofstream(dir.File("cut.pot"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  struct Case {
    std::string path;
    const char* message;
  } cases[] = {
      {ubiquitin, "1ubq.pdb.gz is a structure, not a potential"},
      {source + "/tests/data/mmcif/1tos.cif", "is a structure, not a potential"},
      {dir.File("notes.txt"), "notes.txt is not a potential, term or score file"},
      {dir.File("odd.term"), "term kind \"sideways\""},
      {dir.File("cut.pot"), "cut.pot: cut short"},
      {dir.File("missing.pot"), "missing.pot: cannot be opened"},
      {dir.Path(), "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Score::Load(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A manifest is valid input for Score::Load but not where a single term is expected, so the same
  // file that loads as a score is refused here.
  try {
    LoadScoreTerm(source + "/potentials/default.score");
    ADD_FAILURE() << "a manifest loaded as one term";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("is a score"), std::string::npos) << e.what();
  }
}

// A bare potential file acts as a score of one term, named after the file without its extension
// and weighted 1.
TEST(Score, PotentialFileIsOneTermAndManifestErrorsNameTheLine) {
  const Score single = Score::Load(source + "/potentials/cb.pot");
  EXPECT_EQ(single.TermNames(), std::vector<std::string>{"cb"});
  EXPECT_EQ(single.Weights(), std::vector<double>{1.0});

  const TempDir dir;
  const std::string cb = source + "/potentials/cb.pot";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"term cb cb.pot 1\n", ":1: the first directive"},
      {"pairpot-score 2\n", ":1: score manifest version"},
      {"pairpot-score 1\nterm cb missing.pot 1\n", ":2: "},
      {"pairpot-score 1\nterm cb cb.pot one\n", ":2: weight \"one\""},
      {"pairpot-score 1\nterm cb cb.pot 0.5x\n", ":2: weight \"0.5x\" is not a number"},
      {"pairpot-score 1\nterm cb cb.pot 1e400\n", ":2: weight \"1e400\" is not a finite number"},
      {"pairpot-score 1\nterm cb cb.pot 1e-400\n", ":2: weight \"1e-400\" is too small"},
      {"pairpot-score 1\nterm cb " + cb + " 1\n\nterm cb " + cb + " 2\n",
       ":4: term \"cb\" named twice"},
      {"pairpot-score 1\nweights 1 2\n", ":2: unknown directive"},
      {"pairpot-score 1\n", "no term"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Opening the stream truncates the file, so nothing of the previous case is left in it.
    std::ofstream(dir.File("bad.score")) << c.text;
    try {
      Score::Load(dir.File("bad.score"));
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Writes the given term lines under a fixed header and loads the result. Each call with the same
// directory replaces weights.score, so a later command run sees the manifest of the latest call.
Score Manifest(const TempDir& dir, const std::string& terms) {
  std::ofstream(dir.File("weights.score")) << "pairpot-score 1\nname weights\n" << terms;
  return Score::Load(dir.File("weights.score"));
}

// The weight is passed as text and reaches the manifest parser exactly as written, which matters
// for values such as 1e308 or a trailing zero.
std::string CbTerm(const std::string& name, const std::string& weight) {
  return "term " + name + " " + source + "/potentials/cb.pot " + weight + "\n";
}

// Finite weights whose products overflow must not come out as an infinite or undefined total
// that passes for a score; the smallest weights are numbers like any other.
TEST(Score, WeightsThatOverflowTheSumAreAnErrorNotATotal) {
  const TempDir dir;
  Chain chain('*', ubiquitin.c_str());
  chain.remarks = nullptr;
  ASSERT_TRUE(chain.ReadPDB());
  // A double ends near 1.8e308, so 1e308 times an energy larger than about 1.8 in size is
  // infinite. In the second case the two products are infinities of opposite sign, whose sum is
  // not a number; both must be reported in the same way.
  for (const std::string& terms :
       {CbTerm("cb", "1e308"), CbTerm("up", "1e308") + CbTerm("down", "-1e308")}) {
    SCOPED_TRACE(terms);
    Score score = Manifest(dir, terms);
    try {
      const ScoreResult result = score.Evaluate(chain, true);
      ADD_FAILURE() << "scored: total " << result.total;
    } catch (const std::overflow_error& e) {
      EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos) << e.what();
    }
  }
  // 4.9e-324 reads as the smallest positive double. It is accepted, whereas 1e-400, which would
  // round to zero, is refused as too small in the manifest test.
  Score subnormal = Manifest(dir, CbTerm("cb", "4.9e-324"));
  EXPECT_GT(subnormal.Weights()[0], 0.0);
  const ScoreResult tiny = subnormal.Evaluate(chain, true);
  EXPECT_TRUE(std::isfinite(tiny.total));
  EXPECT_EQ(tiny.total, 4.9e-324 * tiny.terms[0]);
  // A term of weight 0 adds nothing, whatever its energy, to the total or to any residue's
  // share: an infinite one neither, and the score stands.
  TermTable infiniteTable = TermTable::Read(source + "/potentials/burial.term");
  // In floating point 0 times infinity is not a number, so multiplying by the weight would spoil
  // the total; a term of weight 0 has to be left out of the sum altogether.
  for (double& value : infiniteTable.values) value = INFINITY;
  const std::string infinite = dir.File("infinite.term");
  // Saving through the table's own Write keeps the checksum in step with the changed values, so
  // the file still loads.
  infiniteTable.Write(infinite);
  // The first case switches off a term with a finite energy, the second one with an infinite
  // energy.
  for (const std::string& off : {CbTerm("off", "0"), "term off " + infinite + " 0\n"}) {
    SCOPED_TRACE(off);
    Score zero = Manifest(dir, CbTerm("cb", "1") + off);
    const ScoreResult result = zero.Evaluate(chain, true);
    // With the other weight at 1 the total must equal the first term exactly; any contribution
    // from the switched-off term would show.
    EXPECT_EQ(result.total, result.terms[0]);
    EXPECT_EQ(result.residueTotal, result.residueTerms[0]);
    // The command reads the weights.score that Manifest has just written for this case.
    const ProcessRun run = Spawn(
        dir, PAIRPOT_CLI,
        {"score", "-q", "-p", dir.File("weights.score"), "--format", "jsonl", ubiquitin});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"ok\""), std::string::npos) << run.out;
  }
  // The counterpart with weight 1: the infinite table does reach the total, which shows that the
  // weight of 0 kept it out above.
  EXPECT_TRUE(std::isinf(Manifest(dir, "term off " + infinite + " 1\n").Evaluate(chain).total));

  // Through the command: an error row and status 1, never "ok" with an infinite energy.
  Manifest(dir, CbTerm("cb", "1e308"));
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"score", "-q", "-p", dir.File("weights.score"), "--format", "jsonl", ubiquitin});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out.find("\"ok\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not a finite number"), std::string::npos) << run.out;
}

// Merge and the native reference accept a score by its signature: two different weights, however
// close, are two scores.
TEST(Score, SignatureTellsWeightsApartToTheLastDigit) {
  // Printed to six digits, 0.1234567 and 0.12345671 would both be 0.123457. The other pair are
  // neighbouring doubles, which take 17 significant digits to tell apart.
  const TempDir dir;
  const std::string near = Manifest(dir, CbTerm("cb", "0.1234567")).Signature();
  const std::string nearer = Manifest(dir, CbTerm("cb", "0.12345671")).Signature();
  const std::string last = Manifest(dir, CbTerm("cb", "0.10000000000000001")).Signature();
  const std::string next = Manifest(dir, CbTerm("cb", "0.10000000000000002")).Signature();
  EXPECT_NE(near, nearer);
  EXPECT_NE(last, next);
  // A trailing zero gives the same double, so the signature must follow the value of the weight
  // and not its spelling.
  EXPECT_EQ(near, Manifest(dir, CbTerm("cb", "0.12345670")).Signature());
}

}  // namespace
}  // namespace pairpot::testing
