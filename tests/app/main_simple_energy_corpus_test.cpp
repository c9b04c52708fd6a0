// The two-argument scorer's printed text on every corpus structure under every shipped potential,
// against the text it printed before the pair walk was free to reorder its additions: the totals
// may move in their last bits, the text its users read may not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

TEST(MainSimpleEnergy, PrintsTheStoredTextForEveryCorpusStructureAndShippedPotential) {
  const std::string source = PAIRPOT_SOURCE_DIR;
  std::ifstream stored(std::string(PAIRPOT_TEST_DATA) + "/main_simple_energy_corpus.tsv");
  ASSERT_TRUE(stored) << "main_simple_energy_corpus.tsv";
  TempDir dir;
  int cases = 0;
  for (std::string line; std::getline(stored, line); ++cases) {
    std::istringstream fields(line);
    std::string structure, potential, printed;
    ASSERT_TRUE(std::getline(fields, structure, '\t') && std::getline(fields, potential, '\t') &&
                std::getline(fields, printed))
        << line;
    SCOPED_TRACE(structure + " under " + potential);
    const ProcessRun run = Spawn(
        dir, PAIRPOT_MAIN_SIMPLE_ENERGY,
        {source + "/data/corpus/" + structure + ".pdb.gz", source + "/potentials/" + potential});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, printed + "\n");
  }
  // Every corpus structure under each of the six potentials.
  EXPECT_EQ(cases, 16 * 6);
}

}  // namespace
}  // namespace pairpot::testing
