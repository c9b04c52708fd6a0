// pairpot lddt as a black box: a structure against itself in either format, a renumbered model
// refused by numbers and matched by --align, NMR models against a crystal structure, and the
// statuses of bad runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string corpus = source + "/data/corpus/";
const std::string ubiquitin = corpus + "1ubq.pdb.gz";

enum Column {
  Model,
  ChainColumn,
  Number,
  Insertion,
  Name,
  Lddt,
  Pairs,
  ModelNumber,
  ModelInsertion
};

// The PDB text with every residue number raised by `offset` (columns 23-26).
std::string Renumbered(const std::string& text, int offset) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("ATOM", 0) == 0 && line.size() > 26) {
      // Four columns hold -999..9999; anything wider would shift the line.
      const int number = std::atoi(line.substr(22, 4).c_str()) + offset;
      std::string field = std::to_string(number);
      if (field.size() > 4) throw std::out_of_range("residue number " + field + " is too wide");
      line.replace(22, 4, std::string(4 - field.size(), ' ') + field);
    }
    out += line + '\n';
    start = end + 1;
  }
  return out;
}

TEST(LddtCommand, StructureAgainstItselfInEitherFormatScoresOne) {
  TempDir dir;
  struct Case {
    std::string model, reference;
    size_t residues;
  };
  for (const Case& c :
       {Case{ubiquitin, ubiquitin, 76},
        Case{std::string(PAIRPOT_TEST_DATA) + "/mmcif/1a0q.cif.gz", corpus + "1a0q.pdb.gz", 0}}) {
    SCOPED_TRACE(c.model);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"lddt", c.model, c.reference});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    if (c.residues) {
      EXPECT_EQ(rows.size(), c.residues);
    }
    ASSERT_GT(rows.size(), 50u);
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 9u);
      EXPECT_EQ(row[Lddt], "1") << row[Number];
      EXPECT_EQ(row[ModelNumber], row[Number]);
    }
    EXPECT_NE(run.out.find("# global\tmodel\t1\tlddt\t1\tpairs\t"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(": lDDT 1 over "), std::string::npos) << run.err;
  }
}

// Ubiquitin numbered 2-77 against itself numbered 1-76: by numbers, residue 2 (MET in the model)
// meets GLN and the run is refused; aligned, every residue finds its own.
TEST(LddtCommand, RenumberedModelIsRefusedByNumbersAndMatchedByAlign) {
  TempDir dir;
  const std::string model = dir.File("renumbered.pdb.gz");
  WriteGzip(model, Renumbered(PdbText(ubiquitin), 1));

  const ProcessRun refused = Spawn(dir, PAIRPOT_CLI, {"lddt", model, ubiquitin});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("model residue A 2 MET does not match reference residue A 2 GLN"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--align"), std::string::npos);

  const ProcessRun aligned =
      Spawn(dir, PAIRPOT_CLI, {"lddt", "--align", "--format", "json", "-q", model, ubiquitin});
  ASSERT_EQ(aligned.status, 0) << aligned.err;
  EXPECT_EQ(aligned.err, "");
  const nlohmann::json json = nlohmann::json::parse(aligned.out);
  EXPECT_EQ(json["global"], 1.0);
  EXPECT_EQ(json["matching"], "alignment");
  ASSERT_EQ(json["residues"].size(), 76u);
  for (const auto& residue : json["residues"]) {
    EXPECT_EQ(residue["lddt"], 1.0);
    EXPECT_EQ(residue["model_number"], residue["number"].get<int>() + 1);
  }
}

// 1d3z holds ten NMR models of ubiquitin (with hydrogens, which are left out): each is scored
// against the crystal structure on its own, rows in model order.
TEST(LddtCommand, EachNmrModelAgainstTheCrystalStructure) {
  TempDir dir;
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI, {"lddt", "--models", "all", corpus + "1d3z.pdb.gz", ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 760u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][Model], std::to_string(i / 76 + 1));
    const double lddt = std::strtod(rows[i][Lddt].c_str(), nullptr);
    EXPECT_GE(lddt, 0.0);
    EXPECT_LE(lddt, 1.0);
  }
  // NMR models of the same protein are close to, but not, the crystal structure.
  const size_t at = run.out.find("# global\tmodel\t10\tlddt\t");
  ASSERT_NE(at, std::string::npos) << run.out;
  const double global = std::strtod(run.out.c_str() + at + 22, nullptr);
  EXPECT_GT(global, 0.6);
  EXPECT_LT(global, 0.95);
}

TEST(LddtCommand, BadRunsExitWithTheirStatus) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"missing model", {"lddt", dir.File("absent.pdb"), ubiquitin}, 1, "absent.pdb"},
      {"missing reference", {"lddt", ubiquitin, dir.File("absent.pdb")}, 1, "absent.pdb"},
      {"no such chain", {"lddt", "--chain", "Z", ubiquitin, ubiquitin}, 1, "no-such-chain"},
      {"radius not positive", {"lddt", "-r", "0", ubiquitin, ubiquitin}, 2, "radius"},
      {"both on standard input", {"lddt", "-", "-"}, 2, "standard input"},
      {"one structure", {"lddt", ubiquitin}, 2, "reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pairpot::testing
