// Files as users have them: C-alpha traces, names written by simulation and modelling tools,
// mmCIF without its data_ line, numbered models, missing chains, cut-short shards. Each gives a
// row with the right status word, message and numbers, or its error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "batch/model_split.h"
#include "batch/structure_input.h"
#include "structure/chain.h"
#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string inputs = std::string(PAIRPOT_TEST_DATA) + "/input/";
const std::string mmcif = std::string(PAIRPOT_TEST_DATA) + "/mmcif/";
const std::string ca = source + "/potentials/ca.pot";
const std::string cb = source + "/potentials/cb.pot";
const std::string all = source + "/potentials/all.pot";

// Indexes into the rows that ScoreRows returns. File to PerResidue are also the positions in the
// raw table, so they serve for TsvRows output too; Status and Message do not, as term columns can
// come between.
enum Column { File, Model, Chains, Residues, Atoms, Energy, PerResidue, Status, Message };

// Rows of score's output with their fields in the order of Column, whatever term columns the
// score adds before the status.
std::vector<std::vector<std::string>> ScoreRows(const std::string& out) {
  const auto lines = TsvRows(out, false);
  if (lines.empty()) return {};
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> row(lines[i].begin(), lines[i].begin() + PerResidue + 1);
    // Status and message are counted from the end. A row of the default score has 14 fields: 0 to
    // 6 are kept, the four terms and the quality at 7 to 11 are dropped, and 12 and 13 become
    // Status and Message.
    row.push_back(lines[i][lines[i].size() - 2]);
    row.push_back(lines[i].back());
    rows.push_back(row);
  }
  return rows;
}

// Numbers are kept as text and compared as printed, so an empty string asks for an empty field, as
// in the row of a file that could not be scored.
struct Row {
  std::string model, chains, residues, atoms, status;
  std::string message;  // found in the row's message; "" when the message must be empty
};

struct Case {
  const char* what;
  std::vector<std::string> args;  // after "pairpot"
  int exitStatus;
  std::vector<Row> rows;
  // The same structure in the archive's own layout: each ok row's energy must be its row's.
  std::vector<std::string> twin;
  // An empty string is found in any text, so it makes no demand on standard error.
  std::string error;  // found on standard error
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a comparison of two files needs a check of the size as well.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(InputFiles, EachFileGivesItsStatusMessageAndNumbers) {
  TempDir dir;
  // Shards of one run, the second cut short inside its last row.
  const ProcessRun whole = Spawn(
      dir, PAIRPOT_CLI, {"score", "-p", ca, inputs + "ca_trace.pdb", inputs + "md_names.pdb"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The provenance comment lines belong to the header.
  size_t headerEnd = 0;
  while (whole.out.compare(headerEnd, 1, "#") == 0) headerEnd = whole.out.find('\n', headerEnd) + 1;
  const std::string header = whole.out.substr(0, whole.out.find('\n', headerEnd) + 1);
  const std::string rows = whole.out.substr(header.size());
  const std::string firstRow = rows.substr(0, rows.find('\n') + 1);
  {
    // Each stream is a temporary that closes at the end of its statement, so both shards are
    // complete when merge runs.
    std::ofstream(dir.File("s0.tsv")) << header << firstRow;
    // At most twenty characters of the second row and no newline, which is what merge has to
    // notice. Both shards carry the same header, so that cannot be the reason for the refusal.
    std::ofstream(dir.File("s1.tsv")) << header << rows.substr(firstRow.size(), 20);
  }

  const std::string trace = inputs + "ca_trace.pdb";
  const std::string twin = inputs + "md_names_standard.pdb";
  // Exit status 0 goes with ok rows, 1 with a failed input that still gets its row, and 2 with
  // nothing written. A failed row leaves model, chains and both counts empty. The models case
  // expects the numbers 5 and 7 from the file, not 1 and 2, and a chain list with one absent
  // letter fails the whole input although chain A is there.
  const std::vector<Case> cases = {
      {"C-alpha trace, C-alpha potential",
       {"score", "-p", ca, trace},
       0,
       {{"1", "A", "10", "10", "ok", ""}},
       {"score", "-p", ca, twin},
       ""},
      {"C-alpha trace, C-beta potential",
       {"score", "-p", cb, trace},
       1,
       {{"", "", "", "", "missing-atoms",
         trace + ": the cb potential needs N and C of residues without a C-beta; 10 of 10 "
                 "residues lack them"}},
       {},
       ""},
      {"C-alpha trace, default score",
       {"score", trace},
       1,
       {{"", "", "", "", "missing-atoms", "the term all needs N and C; 10 of 10 residues lack"}},
       {},
       ""},
      {"simulation names: HIE/LYN/GLH, names from column 13, HG11/HD11, no element column",
       {"score", "-p", all, inputs + "md_names.pdb"},
       0,
       {{"1", "A", "10", "83", "ok", ""}},
       {"score", "-p", all, twin},
       ""},
      {"mmCIF without its data_ line",
       {"score", "-p", cb, inputs + "mmcif_without_data.cif"},
       0,
       {{"1", "A", "10", "75", "ok", ""}},
       {"score", "-p", cb, source + "/data/corpus/1tos.pdb.gz"},
       ""},
      {"MODEL 5 and MODEL 7",
       {"score", "-p", ca, "--models", "all", inputs + "models_5_7.pdb"},
       0,
       {{"5", "A", "10", "83", "ok", ""}, {"7", "A", "5", "39", "ok", ""}},
       {},
       ""},
      {"a missing chain among present ones",
       {"score", "-p", cb, "--chain", "AZ", source + "/data/corpus/2hhb.pdb.gz"},
       1,
       {{"", "", "", "", "no-such-chain", "2hhb.pdb.gz: no chain Z (chains: A, B, C, D)"}},
       {},
       ""},
      {"a shard cut short: nothing written",
       {"merge", dir.File("s0.tsv"), dir.File("s1.tsv")},
       2,
       {},
       {},
       "s1.tsv: does not end with a newline: cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, c.args);
    EXPECT_EQ(run.status, c.exitStatus) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    if (c.args[0] == "merge") {
      EXPECT_EQ(run.out, "");
      continue;
    }
    const auto got = ScoreRows(run.out);
    ASSERT_EQ(got.size(), c.rows.size()) << run.out;
    std::vector<std::vector<std::string>> twinRows;
    if (!c.twin.empty()) twinRows = ScoreRows(Spawn(dir, PAIRPOT_CLI, c.twin).out);
    for (size_t i = 0; i < got.size(); ++i) {
      const Row& want = c.rows[i];
      EXPECT_EQ(got[i][Model], want.model);
      EXPECT_EQ(got[i][Chains], want.chains);
      EXPECT_EQ(got[i][Residues], want.residues);
      EXPECT_EQ(got[i][Atoms], want.atoms);
      EXPECT_EQ(got[i][Status], want.status);
      // find would accept any message for an empty string, so a row that must have none is
      // compared directly.
      if (want.message.empty()) {
        EXPECT_EQ(got[i][Message], "");
      } else {
        EXPECT_NE(got[i][Message].find(want.message), std::string::npos) << got[i][Message];
      }
      if (!twinRows.empty()) {
        ASSERT_EQ(twinRows.size(), got.size());
        // Compared as printed text, with no tolerance: another layout or naming must not change a
        // digit of the energy. The next line rules out a match of two zeros from structures in
        // which nothing was scored.
        EXPECT_EQ(got[i][Energy], twinRows[i][Energy]);
        EXPECT_NE(std::stod(got[i][Energy]), 0.0);
      }
    }
  }
}

// Remarks that the reader writes for `text`, read by Chain::ReadPDB (the archive's column rules)
// or by the structure loader.
std::string ReaderRemarks(const TempDir& dir, const std::string& text, bool loader) {
  const std::string path = dir.File("x.pdb");
  // The unnamed stream closes at the semicolon, so the text is flushed before either reader opens
  // the file.
  std::ofstream(path) << text;
  std::FILE* remarks = std::tmpfile();
  if (loader) {
    InputOptions options;
    options.remarks = remarks;
    EXPECT_TRUE(LoadStructure(path, options).ok());
  } else {
    Chain chain('*', path.c_str());
    chain.remarks = remarks;
    chain.ReadPDB();
    EXPECT_EQ(chain.residueCount, 1);
  }
  // C requires a flush or a repositioning call between writing and reading the same stream, and
  // this one also goes back to the first byte.
  std::rewind(remarks);
  std::string written;
  for (int c; (c = std::fgetc(remarks)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(remarks);
  return written;
}

TEST(InputFiles, FourLetterHydrogenFromColumn13IsNoUnknownAtom) {
  TempDir dir;
  const std::string valine =
      "ATOM      1  N   VAL A   1      10.000  10.000  10.000  1.00  0.00           N\n"
      "ATOM      2  CA  VAL A   1      11.000  10.000  10.000  1.00  0.00           C\n"
      "ATOM      3 HG12 VAL A   1      11.500  11.000  10.000  1.00  0.00           H\n"
      "ATOM      4  C   VAL A   1      12.000  10.000  10.000  1.00  0.00           C\n"
      "ATOM      5  O   VAL A   1      12.000  11.000  10.000  1.00  0.00           O\n"
      "ATOM      6  CB  VAL A   1      11.000   9.000  10.000  1.00  0.00           C\n"
      "ATOM      7  CG1 VAL A   1      11.000   8.000  10.000  1.00  0.00           C\n"
      "ATOM      8  CG2 VAL A   1      11.000   9.000  11.000  1.00  0.00           C\n"
      "END\n";
  // The seven heavy atoms of a valine are all there, so a remark could come from HG12 alone; both
  // readers must pass over it in silence.
  EXPECT_EQ(ReaderRemarks(dir, valine, false), "");
  EXPECT_EQ(ReaderRemarks(dir, valine, true), "");
  // Written from column 13 without an element, an arginine's NH1 is no hydrogen to the loader:
  // the residue is complete, so no remark at all.
  const std::string arginine =
      "ATOM      1 N    ARG A   1      10.000  10.000  10.000  1.00  0.00\n"
      "ATOM      2 CA   ARG A   1      11.000  10.000  10.000  1.00  0.00\n"
      "ATOM      3 C    ARG A   1      12.000  10.000  10.000  1.00  0.00\n"
      "ATOM      4 O    ARG A   1      12.000  11.000  10.000  1.00  0.00\n"
      "ATOM      5 CB   ARG A   1      11.000   9.000  10.000  1.00  0.00\n"
      "ATOM      6 CG   ARG A   1      11.000   8.000  10.000  1.00  0.00\n"
      "ATOM      7 CD   ARG A   1      11.000   7.000  10.000  1.00  0.00\n"
      "ATOM      8 NE   ARG A   1      11.000   6.000  10.000  1.00  0.00\n"
      "ATOM      9 CZ   ARG A   1      11.000   5.000  10.000  1.00  0.00\n"
      "ATOM     10 NH1  ARG A   1      11.000   4.000  10.000  1.00  0.00\n"
      "ATOM     11 NH2  ARG A   1      11.000   5.000  11.000  1.00  0.00";
  // Only the loader is tried, since ReadPDB goes by the archive's columns and these names start
  // one column early. The eleven atoms make a whole arginine; losing NH1 would leave it short and
  // give a remark.
  EXPECT_EQ(ReaderRemarks(dir, arginine, true), "");
}

TEST(InputFiles, RemarksAreOneLineEachNamingTheFile) {
  TempDir dir;
  // The last record has no line end and the residue is short: two remarks, two lines.
  const std::string text =
      "ATOM      1  N   GLY A   1      10.000  10.000  10.000  1.00  0.00           N\n"
      "ATOM      2  CA  GLY A   1      11.000  10.000  10.000  1.00  0.00           C\n"
      "ATOM      3  XX  GLY A   1      12.000  10.000  10.000  1.00  0.00           C";
  const std::string path = dir.File("x.pdb");
  const std::string remarks = ReaderRemarks(dir, text, true);
  // XX is no atom of glycine, so its record is quoted first; without it the residue has just N and
  // CA, and the second remark quotes the CA record. The input's last record has no newline, so the
  // remark has to supply one. The match is exact, down to the space after "atom:" and none after
  // "short:".
  EXPECT_EQ(remarks, path +
                         ":\tatom: ATOM      3  XX  GLY A   1      12.000  10.000  10.000  1.00  "
                         "0.00           C\n" +
                         path +
                         ":\tshort:ATOM      2  CA  GLY A   1      11.000  10.000  10.000  1.00  "
                         "0.00           C\n");
}

TEST(InputFiles, ChainCharactersNeverSelectALongerName) {
  // Each pair is a one-character id and the chain's name in the file. The id D stands for the name
  // AB, so a mix-up of the two would show.
  const std::vector<std::pair<char, std::string>> names = {
      {'B', "BA"}, {'A', "A"}, {'C', "C"}, {'D', "AB"}};
  EXPECT_EQ(SelectChains("A", names).ids, "A") << "a longer name that starts with A";
  EXPECT_EQ(SelectChains("AC", names).ids, "AC");
  // An item that is a whole chain name is taken as that name: BA gives B alone, not B and A. When
  // no chain has the name, as for AC above, it is read letter by letter.
  EXPECT_EQ(SelectChains("BA", names).ids, "B");
  EXPECT_EQ(SelectChains("BA,C", names).ids, "BC");
  EXPECT_EQ(SelectChains("AB", names).ids, "D");
  // No chain is called AZ, so it is split: A is found and Z is missing. Q is missing too, and both
  // are reported in the order asked, across the comma.
  const ChainSelection missing = SelectChains("AZ,Q", names);
  EXPECT_EQ(missing.missing, (std::vector<std::string>{"Z", "Q"}));
  EXPECT_EQ(NoSuchChainMessage(missing, names), "no chains Z, Q (chains: BA, A, C, AB)");

  // On the file: chains "BA" then "A", 99 residues each.
  TempDir dir;
  const std::string file = mmcif + "chain_ba_then_a.cif.gz";
  for (const char* chain : {"A", "BA"}) {
    const auto rows =
        TsvRows(Spawn(dir, PAIRPOT_CLI, {"score", "-p", cb, "--chain", chain, file}).out);
    ASSERT_EQ(rows.size(), 1u);
    // Selecting both chains by mistake would give 198. Residues is one of the leading columns, so
    // it indexes the raw row directly.
    EXPECT_EQ(rows[0][Residues], "99") << chain;
  }
  const auto refused =
      ScoreRows(Spawn(dir, PAIRPOT_CLI, {"score", "-p", cb, "--chain", "AZ", file}).out);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0][Status], "no-such-chain");
  EXPECT_EQ(refused[0][Message], file + ": no chain Z (chains: BA, A)");
}

TEST(InputFiles, BuildFromMmcifIsByteForByteThatOfItsPdbTwin) {
  TempDir dir;
  for (const char* kind : {"cb", "all"}) {
    SCOPED_TRACE(kind);
    const ProcessRun pdb =
        Spawn(dir, PAIRPOT_CLI,
              {"build", "-q", "--kind", kind, "-o", dir.File("pdb.pot"),
               source + "/data/corpus/1a0q.pdb.gz", source + "/data/corpus/1tos.pdb.gz"});
    ASSERT_EQ(pdb.status, 0) << pdb.err;
    // The same two structures in the same order, written to another name: equal bytes mean that
    // neither the input format nor a file name shows in the potential.
    const ProcessRun cif = Spawn(dir, PAIRPOT_CLI,
                                 {"build", "-q", "--kind", kind, "-o", dir.File("cif.pot"),
                                  mmcif + "1a0q.cif.gz", mmcif + "1tos.cif"});
    ASSERT_EQ(cif.status, 0) << cif.err;
    const std::string built = Slurp(dir.File("pdb.pot"));
    // Without a lower bound two unreadable files would compare equal as empty strings.
    EXPECT_GT(built.size(), 1000u);
    EXPECT_TRUE(built == Slurp(dir.File("cif.pot")));
  }
  // A kind that needs atoms a C-alpha trace lacks refuses it by name.
  const ProcessRun trace =
      Spawn(dir, PAIRPOT_CLI,
            {"build", "-q", "--kind", "cb", "-o", dir.File("t.pot"), inputs + "ca_trace.pdb"});
  EXPECT_NE(trace.status, 0);
  EXPECT_NE(trace.err.find("ca_trace.pdb: the cb potential needs N and C"), std::string::npos)
      << trace.err;
}

// What a new user types first: --help everywhere, and options that would be silently ignored.
TEST(CommandLine, HelpExitsZeroAndOptionsNothingWouldHonourAreRefused) {
  TempDir dir;
  for (const char* command :
       {"score", "residues", "profile", "build", "validate", "merge", "info"}) {
    const ProcessRun help = Spawn(dir, PAIRPOT_CLI, {command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_FALSE(help.out.empty()) << command;
  }
  for (const char* command : {"residues", "profile"}) {
    EXPECT_NE(Spawn(dir, PAIRPOT_CLI, {command, "--help"}).out.find("PDB or mmCIF"),
              std::string::npos)
        << command;
  }
  const std::string scripts = source + "/scripts/slurm/";
  for (const char* script : {"score-array.sh", "build-array.sh"}) {
    const ProcessRun help = Spawn(dir, "/bin/bash", {scripts + script, "--help"});
    EXPECT_EQ(help.status, 0) << script;
    EXPECT_NE(help.out.find("--tasks N"), std::string::npos) << script;
  }
  const ProcessRun validate = Spawn(dir, PAIRPOT_CLI, {"validate", "--score", cb});
  EXPECT_EQ(validate.status, 2);
  EXPECT_NE(validate.err.find("--score requires --decoys"), std::string::npos) << validate.err;

  // Refused at submission, before any job or directory is made.
  const std::vector<std::string> common = {"--list", dir.File("list"), "--potential", cb,
                                           "--out",  dir.File("out"),  "--tasks",     "2",
                                           "--"};
  // The first element spells out its type, from which the others in the braces are converted. The
  // file given to --list does not exist, so the message, and not status 2 alone, has to show that
  // the option was what got refused.
  for (const auto& [options, message] :
       {std::pair<std::vector<std::string>, std::string>{{"--format", "json"}, "--format json"},
        {{"-o", "x.tsv"}, "score option -o"},
        {{"--shard=0/2"}, "score option --shard=0/2"},
        // A second score would make every task fail; no task has standard input; a task that
        // stops at its own first failure leaves a merge unlike one run.
        {{"-p", cb}, "score option -p"},
        {{"--potential=" + cb}, "score option --potential="},
        {{"@-"}, "score input @-"},
        {{"--files-from", "-"}, "--files-from -"},
        {{"--strict"}, "score option --strict"}}) {
    std::vector<std::string> args = {scripts + "score-array.sh"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), options.begin(), options.end());
    const ProcessRun run = Spawn(dir, "/bin/bash", args);
    EXPECT_EQ(run.status, 2) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  const ProcessRun build = Spawn(dir, "/bin/bash",
                                 {scripts + "build-array.sh", "--list", dir.File("list"), "--out",
                                  dir.File("out"), "--tasks", "2", "--", "@-"});
  EXPECT_EQ(build.status, 2);
  EXPECT_NE(build.err.find("build input @-"), std::string::npos) << build.err;
  // The submissions above all name this same directory, so one check at the end covers both
  // scripts.
  EXPECT_FALSE(std::filesystem::exists(dir.File("out")));
}

}  // namespace
}  // namespace pairpot::testing
