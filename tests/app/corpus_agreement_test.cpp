// The default of pairpot score (the first model) agrees with the two-argument scorer given the
// first model alone, for every single-chain corpus structure and every shipped potential. (In a
// file of several chains the two part ways on purpose: the scorer counts the separation window
// across chain junctions, pairpot does not.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

namespace fs = std::filesystem;

// Whether the ATOM records of a PDB text name more than one chain.
bool SeveralChains(const std::string& text) {
  char first = 0;
  for (size_t at = 0; (at = text.find("ATOM  ", at)) != std::string::npos; at += 6) {
    if (at > 0 && text[at - 1] != '\n') continue;
    if (at + 21 >= text.size()) break;
    const char chain = text[at + 21];
    if (first == 0) first = chain;
    if (chain != first) return true;
  }
  return false;
}

std::vector<std::string> Sorted(const std::string& directory, const std::string& ending) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string path = entry.path().string();
    if (path.size() > ending.size() &&
        path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
      paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(CorpusAgreement, FirstModelScoresAsTheFileOfThatModelAlone) {
  const std::string source = PAIRPOT_SOURCE_DIR;
  const auto structures = Sorted(source + "/data/corpus", ".pdb.gz");
  const auto potentials = Sorted(source + "/potentials", ".pot");
  ASSERT_GE(structures.size(), 10u);
  ASSERT_GE(potentials.size(), 4u);
  TempDir dir;
  std::vector<std::string> firstModels;
  std::vector<bool> severalChains;
  for (const std::string& structure : structures) {
    firstModels.push_back(dir.File(fs::path(structure).filename().string() + ".first.pdb"));
    const std::string text = FirstModels(PdbText(structure), 1);
    severalChains.push_back(SeveralChains(text));
    WriteFileBytes(firstModels.back(), text);
  }
  for (const std::string& potential : potentials) {
    SCOPED_TRACE(potential);
    std::vector<std::string> args = {"score", "--models", "first", "-p", potential};
    args.insert(args.end(), structures.begin(), structures.end());
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), structures.size());
    for (size_t i = 0; i < structures.size(); ++i) {
      if (severalChains[i]) continue;
      SCOPED_TRACE(structures[i]);
      const ProcessRun scorer = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {firstModels[i], potential});
      ASSERT_EQ(scorer.status, 0) << scorer.err;
      char energy[64];
      std::snprintf(energy, sizeof energy, "%g\n", std::strtod(rows[i][5].c_str(), nullptr));
      EXPECT_EQ(scorer.out, energy);
    }
  }
}

}  // namespace
}  // namespace pairpot::testing
