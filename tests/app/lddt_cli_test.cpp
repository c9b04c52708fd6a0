// pairpot lddt as a black box: a structure against itself in either format, a renumbered model
// matched by alignment, NMR models against a crystal structure, the cases users meet (chains
// labelled otherwise, numbering, mutants, missing atoms) and the statuses of bad runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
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

// The PDB text with `edit` applied to every ATOM record; a record it empties is left out.
std::string EachAtom(const std::string& text, const std::function<void(std::string&)>& edit) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("ATOM", 0) == 0 && line.size() > 26) edit(line);
    if (!line.empty()) out += line + '\n';
    start = end + 1;
  }
  return out;
}

int NumberOf(const std::string& line) {
  return std::atoi(line.substr(22, 4).c_str());
}

// The PDB text with every residue number raised by `offset` (columns 23-26), in the chains
// `chains` (every chain when empty).
std::string Renumbered(const std::string& text, int offset, const std::string& chains = "") {
  return EachAtom(text, [&](std::string& line) {
    if (!chains.empty() && chains.find(line[21]) == std::string::npos) return;
    // Four columns hold -999..9999; anything wider would shift the line.
    const std::string field = std::to_string(NumberOf(line) + offset);
    if (field.size() > 4) throw std::out_of_range("residue number " + field + " is too wide");
    line.replace(22, 4, std::string(4 - field.size(), ' ') + field);
  });
}

std::string Relabelled(const std::string& text, char chain) {
  return EachAtom(text, [&](std::string& line) { line[21] = chain; });
}

// The text without the atom `name` (as columns 13-16 hold it) of residue `number`, or without
// the whole residue for an empty name.
std::string Without(const std::string& text, int number, const std::string& name = "") {
  return EachAtom(text, [&](std::string& line) {
    if (NumberOf(line) == number && (name.empty() || line.substr(12, 4) == name)) line.clear();
  });
}

// Global lDDT from a run's "# global" line of model 1 (NaN when there is none).
double GlobalOf(const std::string& out) {
  const std::string key = "# global\tmodel\t1\tlddt\t";
  const size_t at = out.find(key);
  return at == std::string::npos ? std::nan("") : std::strtod(out.c_str() + at + key.size(), nullptr);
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
// would meet GLN and nearly every residue its neighbour, so the chain is aligned, and says so;
// --align aligns from the start. Every residue finds its own.
TEST(LddtCommand, RenumberedModelIsMatchedByAlignment) {
  TempDir dir;
  const std::string model = dir.File("renumbered.pdb.gz");
  WriteGzip(model, Renumbered(PdbText(ubiquitin), 1));

  const ProcessRun automatic = Spawn(dir, PAIRPOT_CLI, {"lddt", model, ubiquitin});
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  EXPECT_EQ(GlobalOf(automatic.out), 1.0);
  EXPECT_NE(automatic.err.find("chains reference A = model A (aligned); by chain identifier"),
            std::string::npos)
      << automatic.err;
  EXPECT_NE(automatic.out.find("# chains\tmodel\t1\treference A = model A (aligned)"),
            std::string::npos);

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

// What users meet, each against ubiquitin (1ubq, chain A, 1-76): the figure, or a refusal with
// its status and a message that says why.
TEST(LddtCommand, UserCasesGiveTheRightFigureOrAClearRefusal) {
  TempDir dir;
  const std::string text = PdbText(ubiquitin);
  const std::string withoutResidue10 = dir.File("without10.pdb");
  WriteFileBytes(withoutResidue10, Without(text, 10));
  const ProcessRun lacking = Spawn(dir, PAIRPOT_CLI, {"lddt", "-q", withoutResidue10, ubiquitin});
  ASSERT_EQ(lacking.status, 0) << lacking.err;
  const double lacking10 = GlobalOf(lacking.out);
  ASSERT_LT(lacking10, 0.999);

  const auto g10a = [](const std::string& pdb) {
    return EachAtom(pdb, [](std::string& line) {
      if (NumberOf(line) == 10) line.replace(17, 3, "ALA");
    });
  };
  struct Case {
    const char* name;
    std::string model;      // PDB text
    std::string reference;  // PDB text; ubiquitin's own when empty
    std::vector<std::string> options;
    int status;
    double global;              // NaN: not checked
    std::vector<std::string> said;  // on standard error
    std::vector<std::string> unsaid;
  };
  const double unchecked = std::nan("");
  const std::vector<Case> cases = {
      {"blank chain", Relabelled(text, ' '), "", {}, 0, 1.0, {"one chain each"}, {}},
      {"blank chain, aligned", Relabelled(text, ' '), "", {"--align"}, 0, 1.0, {}, {}},
      {"chain B", Relabelled(text, 'B'), "", {}, 0, 1.0, {"reference A = model B"}, {}},
      {"chain B mapped by hand", Relabelled(text, 'B'), "", {"--chain-map", "B:A"}, 0, 1.0,
       {"chain map"}, {}},
      {"blank chain mapped by hand", Relabelled(text, ' '), "", {"--chain-map", "_:A"}, 0, 1.0,
       {"model _"}, {}},
      {"numbered +100", Renumbered(text, 100), "", {}, 0, 1.0, {"(aligned)"}, {}},
      {"numbered +100, chain B", Relabelled(Renumbered(text, 100), 'B'), "", {}, 0, 1.0, {}, {}},
      {"G10A point mutant", g10a(text), "", {}, 0, lacking10,
       {"warning", "model A 10 ALA, reference A 10 GLY"}, {"--align"}},
      {"G10A point mutant, aligned", g10a(text), "", {"--align"}, 0, lacking10,
       {"model A 10 ALA, reference A 10 GLY"}, {}},
      {"model residue 23 without N", Without(text, 23, " N  "), "", {}, 0, unchecked, {}, {}},
      {"reference residue 23 without N", text, Without(text, 23, " N  "), {}, 0, 1.0, {}, {}},
      {"models merged", text, "", {"--models", "merged"}, 2, unchecked, {"merged"}, {}},
      {"radius 0", text, "", {"-r", "0"}, 2, unchecked, {"positive number"}, {"179769"}},
      {"radius -3", text, "", {"-r", "-3"}, 2, unchecked, {"positive number"}, {"179769"}},
      {"radius inf", text, "", {"-r", "inf"}, 2, unchecked, {"positive number"}, {"179769"}},
      {"radius nan", text, "", {"-r", "nan"}, 2, unchecked, {"positive number"}, {}},
      {"zero reference pairs", text, "", {"-r", "1"}, 1, unchecked,
       {"no atom pairs closer than 1 A"}, {}},
      {"another protein", KeepChains(PdbText(corpus + "2hhb.pdb.gz"), "A"), "", {}, 1, unchecked,
       {"reference residues match a model residue of the same name", "--chain-map"}, {}},
      {"a chain map naming no chain", text, "", {"--chain-map", "Q:A"}, 1, unchecked,
       {"model chain Q"}, {}},
      {"a chain map that is not one", text, "", {"--chain-map", "AB"}, 2, unchecked,
       {"--chain-map"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string model = dir.File("model.pdb");
    WriteFileBytes(model, c.model);
    std::string reference = ubiquitin;
    if (!c.reference.empty()) {
      reference = dir.File("reference.pdb");
      WriteFileBytes(reference, c.reference);
    }
    std::vector<std::string> args = {"lddt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(model);
    args.push_back(reference);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& said : c.said)
      EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    for (const std::string& unsaid : c.unsaid)
      EXPECT_EQ(run.err.find(unsaid), std::string::npos) << unsaid << "\n" << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_LT(run.err.size(), 600u) << run.err;
      continue;
    }
    if (!std::isnan(c.global)) {
      EXPECT_EQ(GlobalOf(run.out), c.global) << run.out;
    }
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), 76u);
    for (const auto& row : rows) EXPECT_FALSE(row[Lddt].empty()) << row[Number];
  }
}

// A residue lacking its N loses that atom's pairs only, and the mismatch of a point mutant is
// named in the header as well as on standard error.
TEST(LddtCommand, MissingAtomLosesItsOwnPairsAndMismatchesAreNamedInTheHeader) {
  TempDir dir;
  const std::string text = PdbText(ubiquitin);
  const std::string model = dir.File("model.pdb");
  WriteFileBytes(model, Without(text, 23, " N  "));
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"lddt", "-q", model, ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 76u);
  const auto& ile23 = rows[22];
  EXPECT_EQ(ile23[Number], "23");
  EXPECT_EQ(ile23[ModelNumber], "23");
  const double lddt = std::strtod(ile23[Lddt].c_str(), nullptr);
  // Of Ile 23's eight atoms one is gone: about an eighth of its pairs.
  EXPECT_GT(lddt, 0.8);
  EXPECT_LT(lddt, 0.95);
  // Residues with no pair to that N keep 1.
  EXPECT_GT(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row[Lddt] == "1"; }),
            15);

  WriteFileBytes(model, EachAtom(text, [](std::string& line) {
                   if (NumberOf(line) == 10) line.replace(17, 3, "ALA");
                 }));
  const ProcessRun mutant = Spawn(dir, PAIRPOT_CLI, {"lddt", model, ubiquitin});
  ASSERT_EQ(mutant.status, 0) << mutant.err;
  EXPECT_NE(mutant.out.find("# mismatch\tmodel\t1\tmodel A 10 ALA, reference A 10 GLY\n"),
            std::string::npos)
      << mutant.out;
  const auto mutantRows = TsvRows(mutant.out);
  EXPECT_EQ(mutantRows[9][Lddt], "0");
  EXPECT_EQ(mutantRows[9][ModelNumber], "");
}

// Coordinates are compared as the file gives them: two atoms 15.002 and 0.002 along x are exactly
// 15 A apart, so their pair is left out; in single precision they would be closer than 15 A.
TEST(LddtCommand, PairAtExactlyTheRadiusIsLeftOutInDoublePrecision) {
  TempDir dir;
  const char* atoms[] = {
      "ATOM      1  CA  ALA A   1       0.002   0.000   0.000  1.00  0.00           C\n",
      "ATOM      2  CA  ALA A   2      15.002   0.000   0.000  1.00  0.00           C\n",
      "ATOM      3  CA  ALA A   3       7.502   4.000   0.000  1.00  0.00           C\n",
  };
  std::string text;
  for (const char* atom : atoms) text += atom;
  const std::string file = dir.File("three.pdb");
  WriteFileBytes(file, text);
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"lddt", "-q", file, file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\tlddt\t1\tpairs\t2\n"), std::string::npos) << run.out;
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][Pairs], "1");
  EXPECT_EQ(rows[1][Pairs], "1");
  EXPECT_EQ(rows[2][Pairs], "2");
}

// The reference is its file's first model whatever --models says of the model: a reference whose
// first model lacks the chosen chain is refused, not replaced by a later model that has it.
TEST(LddtCommand, ReferenceIsItsFirstModelUnderModelsAll) {
  TempDir dir;
  const std::string text = KeepChains(PdbText(ubiquitin), "A");
  std::string atoms;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, 4, "ATOM") == 0) atoms += text.substr(start, end - start + 1);
    start = end + 1;
  }
  const std::string reference = dir.File("two-models.pdb");
  WriteFileBytes(reference, "MODEL        1\n" + atoms + "ENDMDL\nMODEL        2\n" +
                                Relabelled(atoms, 'B') + "ENDMDL\nEND\n");
  const std::string model = dir.File("model.pdb");
  WriteFileBytes(model, Relabelled(atoms, 'B'));
  for (const char* models : {"first", "all"}) {
    SCOPED_TRACE(models);
    const ProcessRun run =
        Spawn(dir, PAIRPOT_CLI, {"lddt", "--models", models, "--chain", "B", model, reference});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("two-models.pdb: no residue in chain(s) B"), std::string::npos)
        << run.err;
  }
  // Without --chain, model 1 is the reference.
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"lddt", "-q", "--models", "all", model, reference});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("# reference\t" + reference + "\tmodel\t1\n"), std::string::npos)
      << run.out;
}

// Hemoglobin's four chains, each renumbered on its own: --align matches each reference chain with
// its own model chain, and every residue with its renumbered self.
TEST(LddtCommand, AlignMatchesChainByChain) {
  TempDir dir;
  const std::string hemoglobin = corpus + "2hhb.pdb.gz";
  const std::string model = dir.File("renumbered.pdb");
  const int offsets[] = {5, 300, 20, 7};  // chains A-D
  std::string text = PdbText(hemoglobin);
  for (int k = 0; k < 4; ++k) text = Renumbered(text, offsets[k], std::string(1, "ABCD"[k]));
  WriteFileBytes(model, text);
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI, {"lddt", "--align", "-q", "--format", "json", model, hemoglobin});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["global"], 1.0);
  ASSERT_EQ(json["residues"].size(), 574u);
  for (const auto& residue : json["residues"]) {
    const int offset = offsets[residue["chain"].get<std::string>()[0] - 'A'];
    EXPECT_EQ(residue["model_number"], residue["number"].get<int>() + offset) << residue;
  }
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
