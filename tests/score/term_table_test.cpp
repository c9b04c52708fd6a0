// Terms beyond pairs: torsion angles, C-beta neighbour counts, counts turned into energies by
// hand, and the checksummed term file.
#include "score/term_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "score/checksummed_text.h"
#include "score/residue_geometry.h"
#include "builders/term_builder.h"
#include "tests/support/potential_fixture.h"
#include "structure/chain.h"
#include "structure/residue.h"
#include "structure/residue_list.h"

namespace pairpot::testing {
namespace {

// Checks the score terms that work on single residues: backbone torsion angles, C-beta neighbour
// counts, the tables made from such counts, and their text file. Geometry is compared with known
// angles and a plain double loop, and energies with the formula worked out again from the raw
// counts. The path followed is from structure to cells, from cells to TermCounts, from there
// through MakeTermTable to a TermTable, and finally to disk and back. Files altered on purpose
// then have to be refused with a message that names the cause.
std::string Fixture(const std::string& name) { return std::string(PAIRPOT_TEST_DATA) + "/" + name; }

// Points b and c lie on the z axis and a points along x, so the angle is the turn of d around that
// axis: d towards +y gives 90, towards -y gives -90. The opposite position must come out as -180
// and not 180, which fixes the end of the range that is included.
TEST(Dihedral, SignAndRangeOfKnownAngles) {
  const Point a{1, 0, 0}, b{0, 0, 0}, c{0, 0, 1};
  struct Case {
    Point d;
    double angle;
  } cases[] = {{{1, 0, 1}, 0.0}, {{0, 1, 1}, 90.0}, {{0, -1, 1}, -90.0}, {{-1, 0, 1}, -180.0}};
  for (const Case& k : cases) EXPECT_NEAR(Dihedral(a, b, c, k.d), k.angle, 1e-9);

  // Ubiquitin's helix (residues 23-34): phi near -60, psi near -45.
  const std::string path = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz";
  Chain chain('*', path.c_str());
  chain.remarks = nullptr;
  ASSERT_TRUE(chain.ReadPDB());
  const ResidueList residues(chain);
  // The list counts from 0 and ubiquitin's residues from 1, so these are residues 25 to 32, inside
  // the helix and away from its frayed ends.
  for (int i = 24; i < 32; ++i) {
    EXPECT_NEAR(*Phi(*residues[i]), -62, 20) << "residue " << residues[i]->number;
    EXPECT_NEAR(*Psi(*residues[i]), -42, 20) << "residue " << residues[i]->number;
  }
}

// A chain break must give no torsion cell, and the neighbour counts must agree with a direct
// comparison of all positions.
TEST(TermTable, TorsionsSkipTerminiAndBurialCountsNeighbours) {
  const std::string path = Fixture("builder_three_gly.pdb");
  Chain chain('*', path.c_str());
  chain.remarks = nullptr;
  ASSERT_TRUE(chain.ReadPDB());
  const ResidueList residues(chain);
  TermTable torsion;
  torsion.kind = TermKind::Torsion;
  // -1 marks a residue that has no cell in the table, here because the angles across a break are
  // undefined.
  const std::vector<int> cells = torsion.CellsOf(residues.get(), chain.residueCount);
  // The three residues lie 3.5 A and more from peptide-bond distance: breaks, no torsions.
  EXPECT_EQ(cells, (std::vector<int>{-1, -1, -1}));

  // Burial by hand: every C-beta position against every other within the radius.
  const auto cb = CbPositions(residues.get(), chain.residueCount);
  // The radii run from tiny to one that takes in the whole chain, so that both few and full counts
  // are compared.
  for (const double radius : {0.1, 4.0, 100.0}) {
    SCOPED_TRACE(radius);
    const std::vector<int> counts = CbNeighbourCounts(residues.get(), chain.residueCount, radius);
    for (int i = 0; i < chain.residueCount; ++i) {
      int expected = 0;
      for (int j = 0; j < chain.residueCount; ++j) {
        // A residue is not its own neighbour, and one without a C-beta position neither counts
        // others nor is counted.
        if (j == i || !cb[i] || !cb[j]) continue;
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += ((*cb[i])[k] - (*cb[j])[k]) * ((*cb[i])[k] - (*cb[j])[k]);
        // The limit is inclusive: a pair at exactly the radius counts. The comparison adds 1 or 0.
        expected += d2 <= radius * radius;
      }
      EXPECT_EQ(counts[i], expected) << "residue " << i;
    }
  }
}

TEST(MakeTermTable, BurialAndTorsionMatchHandComputation) {
  // Three glycines, burial radius 100 A: each sees the two others, cell 2 of 4; 3 residues.
  TermOptions burial = TermOptions::ForKind(TermKind::Burial);
  burial.bins = 4;
  burial.radius = 100;
  burial.prior = 5;
  TermCounts counts(burial);
  AddStructureFile(counts, Fixture("builder_three_gly.pdb"), nullptr);
  // Type 7 is glycine. A burial cell is the neighbour count itself, so two neighbours put all
  // three residues in cell 2.
  EXPECT_EQ(counts.Count(7, 2), 3);
  const TermTable table = MakeTermTable(counts);
  // Glycine alone, so observed = expected = 3 in cell 2: 0 everywhere; a type never seen, 0.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(table.values[7 * 4 + c], 0.0, 1e-12);
  EXPECT_NEAR(table.values[0 * 4 + 2], 0.0, 1e-12);

  // Torsion of the one residue with both angles: p(c) = (n(c) + 1) / (N + cells),
  // p(c|t) = (n_t(c) + prior p(c)) / (n_t + prior), E = -ln(p(c|t) cells).
  TermOptions torsion = TermOptions::ForKind(TermKind::Torsion);
  // Four bins for each of the two angles make 4 * 4 = 16 cells per residue type.
  torsion.bins = 4;
  torsion.prior = 2;
  TermCounts angles(torsion);
  AddStructureFile(angles, std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz", nullptr);
  const TermTable map = MakeTermTable(angles);
  int64_t total = 0;
  std::vector<double> pooledCount(16, 0), typeTotal(20, 0);
  // The pooled counts need every type, so they are summed in full before any energy is worked out.
  for (int t = 0; t < 20; ++t)
    for (int c = 0; c < 16; ++c) {
      pooledCount[c] += angles.Count(t, c);
      typeTotal[t] += angles.Count(t, c);
      total += angles.Count(t, c);
    }
  // Each counted residue falls into exactly one cell; otherwise the shares below would not add up
  // to 1.
  ASSERT_EQ(total, angles.residues);
  ASSERT_GT(total, 10);
  for (int t = 0; t < 20; ++t)
    for (int c = 0; c < 16; ++c) {
      // The added 1 per cell keeps an empty cell above zero, so the logarithm stays finite; the 16
      // in the divisor makes the shares sum to 1 again.
      const double pooled = (pooledCount[c] + 1) / (total + 16.0);
      // The prior of 2 acts like two extra residues spread as in the pool. A type never seen gets
      // 2 * pooled / 2, the pooled share itself.
      const double share = (angles.Count(t, c) + 2 * pooled) / (typeTotal[t] + 2);
      // A share of 1/16, as if spread evenly, gives energy 0; twice that gives -ln 2, about -0.69.
      EXPECT_NEAR(map.values[t * 16 + c], -std::log(share * 16), 1e-12);
    }
}

TEST(TermTable, FileRoundTripsAndRefusesChangedContents) {
  TermTable table;
  table.kind = TermKind::Burial;
  table.name = "test burial";
  table.structures = 2;
  table.residues = 7;
  table.bins = 3;
  table.radius = 8.5;
  table.prior = 5;
  // 20 residue types times 3 bins make 60 values. Sines divided by 3 rarely have a short decimal
  // form, so digits lost in writing would show.
  for (int i = 0; i < 60; ++i) table.values.push_back(std::sin(i) / 3.0);
  const TempDir dir;
  const std::string path = dir.File("b.term");
  table.Write(path);
  const TermTable read = TermTable::Read(path);
  EXPECT_EQ(read.name, table.name);
  EXPECT_EQ(read.radius, table.radius);
  EXPECT_EQ(read.values, table.values) << "values must survive the text form bit for bit";

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Each case edits one piece of the good file. The changed version also breaks the checksum, yet
  // the message must speak of the version, which is the more useful cause.
  struct Case {
    const char* what;
    std::string from, to, message;
  } cases[] = {
      {"a changed value", "name test burial", "name test burial!", "checksum"},
      {"another version", "pairpot-term 1", "pairpot-term 2", "version 2"},
      {"cut short", "sha256 ", "", "no checksum line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string changed = text.str();
    // If the text were not found, replace would throw outside the try block, so a case that
    // changes nothing cannot pass unnoticed.
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    std::ofstream(dir.File("x.term")) << changed;
    try {
      TermTable::Read(dir.File("x.term"));
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("x.term"), std::string::npos) << e.what();
    }
  }

  // Numbers that pass the checksum but do not fit the int they are read into: 2^32 + 3 bins
  // would wrap around to 3.
  const std::string body = text.str().substr(0, text.str().rfind("sha256 "));
  // 4294967298 is 2^32 + 2 and would wrap to the original count of 2, so without a range check the
  // altered file would look right.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"structures 2\n", "structures 4294967298\n"},
        {"structures 2\n", "structures -1\n"},
        {"bins 3\n", "bins 4294967299\n"}}) {
    SCOPED_TRACE(to);
    std::string changed = body;
    changed.replace(changed.find(from), from.size(), to);
    // A fresh checksum is added to the altered body, so that the refusal can only come from the
    // number itself.
    std::ofstream(dir.File("x.term")) << WithChecksum(changed);
    try {
      TermTable::Read(dir.File("x.term"));
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pairpot::testing
