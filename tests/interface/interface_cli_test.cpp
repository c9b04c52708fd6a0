// pairpot interface as a black box: interfaces measured against a native agree with the
// published figures of the reference DockQ program (to its printed digits, the chain mapping
// included) and with a docking program's own labels; bad inputs get their status words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

// Runs the command line program on structure files and checks its exit status and the rows it
// prints. Two tests ask for JSON lines and compare the measures with figures read from text files,
// once as rounded text and once within a tolerance. The last test edits a structure in a temporary
// directory and checks the status word of a single tab-separated row, then the exit status of
// malformed command lines. Rows are matched to expected figures by chain letters or file name, so
// their order does not matter.
const std::string source = PAIRPOT_SOURCE_DIR;
// Built from `source`, so it must stay below it: objects at namespace scope are initialised in the
// order they are defined within a file.
const std::string examples = source + "/data/interfaces/dockq-examples/";
const std::string haddock = source + "/data/interfaces/haddock-1ak4/";
const std::string fast = source + "/potentials/fast.score";

// Blank lines are skipped; a line that is not valid JSON makes parse throw, which fails the
// calling test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
  return rows;
}

// Rounds to three decimals and keeps trailing zeros, so 0.5 becomes "0.500" and can be compared
// with a printed figure as text.
std::string Printed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Makes a chain pair independent of its order: "BA" and "AB" both give the key "AB".
std::string Sorted(std::string text) {
  std::sort(text.begin(), text.end());
  return text;
}

// The reference program's printed report: its mapping and, per native interface (chains
// sorted), each measure's text.
struct PrintedReport {
  std::string mapping;
  // The outer key is the two sorted chain letters, the inner key the measure's name as printed.
  std::map<std::string, std::map<std::string, std::string>> interfaces;
};

// Each line is tried against all three patterns. A "Native chains" line sets `current`, and the
// measure lines after it are filed under that pair until the next such line. A file that cannot be
// opened gives an empty report, not an error, so the caller has to check for that.
PrintedReport ReadPrinted(const std::string& path) {
  PrintedReport report;
  std::ifstream in(path);
  std::string line, current;
  const std::regex mapping("with (\\S+):(\\S+) model:native mapping");
  const std::regex native("^Native chains: (\\S), (\\S)");
  const std::regex measure("^\\t(DockQ|iRMSD|LRMSD|fnat|fnonnat): (\\S+)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, mapping)) report.mapping = m[1].str() + ":" + m[2].str();
    if (std::regex_search(line, m, native)) current = Sorted(m[1].str() + m[2].str());
    if (std::regex_search(line, m, measure)) report.interfaces[current][m[1]] = m[2];
  }
  return report;
}

TEST(InterfaceCommand, MeasuresMatchTheReferenceProgramsPrintedFigures) {
  TempDir dir;
  struct Case {
    std::string model, native, printed;
  };
  for (const Case& c : {Case{"1A2K_r_l_b.model.pdb.gz", "1A2K_r_l_b.pdb.gz", "1A2K.dockq"},
                        Case{"model.pdb.gz", "native.pdb.gz", "model.dockq"}}) {
    SCOPED_TRACE(c.model);
    const PrintedReport expected = ReadPrinted(examples + c.printed);
    // Catches a missing or unparsed report here, before its emptiness can be mistaken for a
    // result.
    ASSERT_FALSE(expected.interfaces.empty());
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI,
                                 {"interface", "-p", fast, "--format", "jsonl", "--reference",
                                  examples + c.native, examples + c.model});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, nlohmann::json> rows;
    for (const nlohmann::json& row : JsonLines(run.out)) {
      EXPECT_EQ(row["mapping"], expected.mapping);
      std::string native = row["native_sides"];
      // The sides come as two chains around a colon: "B:A" becomes "BA", then "AB" once sorted,
      // the same form as the report's keys.
      native.erase(native.find(':'), 1);
      rows[Sorted(native)] = row;
    }
    // Equal sizes together with the lookup of every expected pair below mean that the two sets of
    // interfaces are the same.
    ASSERT_EQ(rows.size(), expected.interfaces.size());
    for (const auto& [chains, measures] : expected.interfaces) {
      SCOPED_TRACE(chains);
      // Must stop the test, because rows[chains] would otherwise insert a null entry for a missing
      // pair.
      ASSERT_TRUE(rows.count(chains));
      const nlohmann::json& row = rows[chains];
      // Agreement is to the printed digits: 0.6526 and 0.6534 both read 0.653 and would match.
      EXPECT_EQ(Printed(row["dockq"]), measures.at("DockQ"));
      EXPECT_EQ(Printed(row["irmsd"]), measures.at("iRMSD"));
      EXPECT_EQ(Printed(row["lrmsd"]), measures.at("LRMSD"));
      EXPECT_EQ(Printed(row["fnat"]), measures.at("fnat"));
      EXPECT_EQ(Printed(row["fnonnat"]), measures.at("fnonnat"));
    }
  }
}

// Reads whitespace-separated pairs and cuts the name at ".pdb", so "x_1.pdb 2.5" gives x_1 the
// value 2.5. A pair whose first word starts with # is dropped before its second word is converted;
// a heading therefore has to consist of exactly two words, or the pairs after it fall out of step.
std::map<std::string, double> Labels(const std::string& text) {
  std::map<std::string, double> labels;
  std::istringstream in(text);
  for (std::string name, value; in >> name >> value;)
    if (name[0] != '#') labels[name.substr(0, name.find(".pdb"))] = std::stod(value);
  return labels;
}

TEST(InterfaceCommand, DockingModelsAgreeWithTheDockingProgramsLabels) {
  TempDir dir;
  const auto irmsd = Labels(ReadFileBytes(haddock + "haddock_data/1AK4.irmsd"));
  const auto lrmsd = Labels(ReadFileBytes(haddock + "haddock_data/1AK4.lrmsd"));
  const auto fnat = Labels(PdbText(haddock + "haddock_data/1AK4.Fnat.gz"));
  std::vector<std::string> args = {"interface", "-p", fast, "--format", "jsonl", "--reference",
                                   haddock + "native/1AK4.pdb.gz"};
  for (const auto& [name, value] : irmsd) args.push_back(haddock + "decoys/" + name + ".pdb.gz");
  // Seven fixed arguments plus five models, so a label file that is missing or has changed in
  // length is noticed before anything runs.
  ASSERT_EQ(args.size(), 12u);
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> rows = JsonLines(run.out);
  ASSERT_EQ(rows.size(), 5u);
  for (const nlohmann::json& row : rows) {
    std::string name = row["file"];
    // Reduces the path to the key Labels uses: directory off, then everything from ".pdb" on.
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    name = name.substr(name.rfind('/') + 1);
    name = name.substr(0, name.find(".pdb"));
    SCOPED_TRACE(name);
    EXPECT_EQ(row["mapping"], "CD:CD");
    EXPECT_NEAR(row["irmsd"].get<double>(), irmsd.at(name), 0.05);
    EXPECT_NEAR(row["lrmsd"].get<double>(), lrmsd.at(name), 0.05);
    EXPECT_NEAR(row["fnat"].get<double>(), fnat.at(name), 0.01);
  }
}

// The PDB text of `text` with every atom of chain `chain` moved by `dx` along x.
std::string Moved(const std::string& text, char chain, double dx) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // In a PDB record index 21 is the chain letter and indices 30 to 37 hold x; the length test
    // makes sure all three coordinates are there. Other records, HETATM included, pass through
    // unchanged.
    if (line.rfind("ATOM", 0) == 0 && line.size() > 54 && line[21] == chain) {
      char field[9];
      // The field must stay eight characters wide or the later columns shift: -12.345 moved by 200
      // is written as " 187.655".
      std::snprintf(field, sizeof field, "%8.3f", std::stod(line.substr(30, 8)) + dx);
      line.replace(30, 8, field);
    }
    out += line + '\n';
  }
  return out;
}

TEST(InterfaceCommand, InputsWithoutAnInterfaceGetTheirStatus) {
  TempDir dir;
  const std::string dimer = PdbText(examples + "native.pdb.gz");
  WriteFileBytes(dir.File("apart.pdb"), Moved(dimer, 'B', 200.0));
  WriteFileBytes(dir.File("dimer.pdb"), dimer);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string word;  // the status column of the one row
  };
  const std::string ubiquitin = source + "/data/corpus/1ubq.pdb.gz";
  // The closing case takes the unmoved dimer with the same sides as the second no-contact case,
  // which shows that the 200 A shift alone removes the contact.
  for (const Case& c : {
           Case{{ubiquitin}, 1, "single-chain"},
           Case{{dir.File("apart.pdb")}, 1, "no-contact"},
           Case{{"--sides", "A:B", dir.File("apart.pdb")}, 1, "no-contact"},
           Case{{"--sides", "A:C", dir.File("dimer.pdb")}, 1, "no-such-chain"},
           Case{{"--reference", ubiquitin, dir.File("dimer.pdb")}, 1, "unmapped-reference"},
           Case{{"--reference", dir.File("dimer.pdb"), "--mapping", "AB:BC", dir.File("dimer.pdb")},
                1, "unmapped-reference"},
           Case{{"--sides", "A:B", dir.File("dimer.pdb")}, 0, "ok"},
       }) {
    std::vector<std::string> args = {"interface", "-p", fast};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back() + " " + c.word);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // No format is asked for, so this reads the default output. A row is expected even when the
    // exit status is 1.
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_EQ(rows[0].at(3), c.word);
  }
  // Command lines that cannot work start nothing.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--sides", "AB", dir.File("dimer.pdb")},
        std::vector<std::string>{"--sides", "A:A", dir.File("dimer.pdb")},
        std::vector<std::string>{"--mapping", "AB:AB", dir.File("dimer.pdb")},
        std::vector<std::string>{"--reference", dir.File("dimer.pdb"), "--mapping", "AB:A",
                                 dir.File("dimer.pdb")}}) {
    std::vector<std::string> args = {"interface", "-p", fast};
    args.insert(args.end(), bad.begin(), bad.end());
    // Status 2 sets a malformed command line apart from the 1 given above for inputs that were
    // read but had no usable interface.
    EXPECT_EQ(Spawn(dir, PAIRPOT_CLI, args).status, 2) << bad[1];
  }
}

}  // namespace
}  // namespace pairpot::testing
