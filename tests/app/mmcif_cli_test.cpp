// pairpot score on mmCIF files, named or on standard input: the rows of the PDB files they were
// made from, chain names and label identifiers from the command line, an error row for a
// damaged file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string potential = source + "/potentials/cb.pot";
const std::string corpus = source + "/data/corpus/";
const std::string fixtures = std::string(PAIRPOT_TEST_DATA) + "/mmcif/";

// Positions of the fields in a row of `pairpot score`, so the order must follow the command's
// columns. The enum is unscoped so that its names index a row directly.
enum Column { File, Model, Chains, Residues, Atoms, EnergyColumn, PerResidue, Quality, Status, Message };

// Puts the subcommand and potential before the caller's arguments. `input` is the path of a file
// to feed to standard input, not its text. A wrong exit status is recorded without stopping, so
// the rows still come back.
std::vector<std::vector<std::string>> ScoreRows(const TempDir& dir, std::vector<std::string> args,
                                                const std::string& input = "",
                                                int expectedStatus = 0) {
  args.insert(args.begin(), {"score", "-p", potential});
  const ProcessRun run = SpawnRedirected(dir, PAIRPOT_CLI, args, input);
  EXPECT_EQ(run.status, expectedStatus) << run.err;
  return TsvRows(run.out);
}

TEST(MmcifScore, RowsEqualThoseOfThePdbFileNamedOrOnStandardInput) {
  TempDir dir;
  // Four rows: three models of 1tos, then the single one of 1hpv.
  const auto pdb =
      ScoreRows(dir, {"--models", "all", corpus + "1tos.pdb.gz", corpus + "1hpv.pdb.gz"});
  ASSERT_EQ(pdb.size(), 4u);
  auto named = ScoreRows(
      dir, {"--models", "all", fixtures + "1tos.cif", fixtures + "long_chain_names.cif.gz"});
  auto piped = ScoreRows(dir, {"--models", "all", "-"}, fixtures + "1tos.cif");
  // Standard input carries one file per run, so a second run's row is appended to line up with the
  // PDB rows by index.
  const auto pipedGzip = ScoreRows(dir, {"-"}, fixtures + "long_chain_names.cif.gz");
  piped.insert(piped.end(), pipedGzip.begin(), pipedGzip.end());
  for (const auto* rows : {&named, &piped}) {
    ASSERT_EQ(rows->size(), pdb.size());
    for (size_t i = 0; i < pdb.size(); ++i) {
      SCOPED_TRACE(pdb[i][File] + " model " + pdb[i][Model]);
      // File and chain names differ between the two formats by design, so those columns are not
      // compared. Energies are compared as printed text, with no tolerance.
      for (Column c : {Model, Residues, Atoms, EnergyColumn, PerResidue, Status}) {
        EXPECT_EQ((*rows)[i][c], pdb[i][c]);
      }
    }
  }
}

TEST(MmcifScore, ChainNamesAndLabelIdentifiersFromTheCommandLine) {
  TempDir dir;
  const auto pdbChainA = ScoreRows(dir, {"--chain", "A", corpus + "1hpv.pdb.gz"});
  const auto longName = ScoreRows(dir, {"--chain", "AAA", fixtures + "long_chain_names.cif.gz"});
  ASSERT_EQ(longName.size(), 1u);
  EXPECT_EQ(longName[0][Residues], pdbChainA[0][Residues]);
  EXPECT_EQ(longName[0][EnergyColumn], pdbChainA[0][EnergyColumn]);

  const auto pdbChainL = ScoreRows(dir, {"--chain", "L", corpus + "1a0q.pdb.gz"});
  // With --label-ids, --chain is matched against the label identifier: Lpoly here selects what the
  // PDB file calls chain L.
  const auto label = ScoreRows(dir, {"--label-ids", "--chain", "Lpoly", fixtures + "1a0q.cif.gz"});
  ASSERT_EQ(label.size(), 1u);
  EXPECT_EQ(label[0][Residues], pdbChainL[0][Residues]);
  EXPECT_EQ(label[0][EnergyColumn], pdbChainL[0][EnergyColumn]);
}

TEST(MmcifScore, ADamagedFileGivesAnErrorRow) {
  TempDir dir;
  const std::string text = ReadFileBytes(fixtures + "1tos.cif");
  // The search text is 8 characters long, so adding 12 keeps 4 more and cuts the file inside the
  // second atom's row.
  WriteFileBytes(dir.File("cut.cif"), text.substr(0, text.find("\n2 C CA ") + 12));
  // One failed file makes the exit status 1, yet the structure after it is still scored.
  const auto rows = ScoreRows(dir, {dir.File("cut.cif"), corpus + "1ubq.pdb.gz"}, "", 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][Status], "corrupt-mmcif");
  EXPECT_EQ(rows[0][EnergyColumn], "");
  // rfind from position 0 returns 0 only when the message starts with the path and a colon.
  EXPECT_EQ(rows[0][Message].rfind(dir.File("cut.cif") + ":", 0), 0u) << rows[0][Message];
  EXPECT_EQ(rows[1][Status], "ok");
}

}  // namespace
}  // namespace pairpot::testing
