// pairpot residues and info as black boxes, and the statuses of the command line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string potential = source + "/potentials/cb.pot";
const std::string ubiquitin = source + "/data/corpus/1ubq.pdb.gz";

std::string ScorerLine(const TempDir& dir, const std::string& structure) {
  const ProcessRun run = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {structure, potential});
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out.substr(0, run.out.find('\n'));
}

TEST(ResiduesCommand, ACleanTableWhoseSharesAddUpToTheScorersTotal) {
  TempDir dir;
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"residues", "-p", potential, ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t header = run.out.find("\nmodel\t") + 1;
  EXPECT_EQ(run.out.substr(header, run.out.find('\n', header) - header),
            "model\tchain\tnumber\tinsertion\tname\tindex\tenergy\twindow_average\tquality");
  const auto rows = TsvRows(run.out);
  int residues = 0;
  double sum = 0;
  for (const auto& row : rows) {
    ++residues;
    ASSERT_EQ(row.size(), 9u);
    EXPECT_EQ(row[8], "NA");  // a lone potential has no quality calibration
    EXPECT_EQ(row[0] + row[1] + row[2] + row[3] + row[5],
              "1A" + std::to_string(residues) + std::to_string(residues));
    sum += std::stod(row[6]);
  }
  EXPECT_EQ(residues, 76);
  // The total is beside the table, on standard error.
  const std::string scorer = ScorerLine(dir, ubiquitin);
  const size_t at = run.err.find(": total ");
  ASSERT_NE(at, std::string::npos) << run.err;
  char total[64];
  std::snprintf(total, sizeof total, "%g", std::stod(run.err.substr(at + 8)));
  EXPECT_EQ(total, scorer);
  EXPECT_NEAR(sum, std::stod(scorer), 1e-3);
}

TEST(ResiduesCommand, InsertionCodesAndBlankChainsHaveTheirOwnFields) {
  TempDir dir;
  struct Case {
    std::string structure;
    std::string rowStart;  // model, chain, number, insertion, name
  };
  const Case cases[] = {{source + "/data/corpus/1a0q.pdb.gz", "1\tH\t52\tA\t"},
                        {source + "/data/corpus/il2.pdb.gz", "1\t\t"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.structure);
    const ProcessRun run =
        Spawn(dir, PAIRPOT_CLI, {"residues", "-q", "-p", potential, c.structure});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(c.rowStart), std::string::npos);
  }
}

TEST(InfoCommand, PrintsTheReportHeader) {
  TempDir dir;
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"info", potential});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("#\n# PairPotential \"", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("of \"CB\" atom type:\n"), std::string::npos);
  EXPECT_EQ(run.out.find("\nBin 0"), std::string::npos);  // tables only with --tables
}

TEST(ScoreCommand, WithoutPotentialScoresWithTheDefaultCombinationTermByTerm) {
  TempDir dir;
  const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"score", "-q", "-j", "1", ubiquitin});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header, row;
  while (std::getline(lines, header) && header.starts_with("#")) {
  }
  std::getline(lines, row);
  EXPECT_NE(header.find("\tall\tcb_directed\tcontact\tcontact_long\tquality\tstatus\t"),
            std::string::npos)
      << header;
  // file, model, chains, residues, atoms, energy, per residue, all, cb_directed, contact,
  // contact_long, quality, status
  std::vector<std::string> fields;
  std::istringstream split(row);
  for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
  ASSERT_GE(fields.size(), 13u) << row;
  const double energy = std::stod(fields[5]), all = std::stod(fields[7]);
  const double directed = std::stod(fields[8]), contact = std::stod(fields[9]);
  const double contactLong = std::stod(fields[10]);
  EXPECT_LT(contact, contactLong) << "ubiquitin's contacts are favourable, the long ones fewer";
  EXPECT_LT(contactLong, 0);
  EXPECT_NEAR(energy, all + 32 * directed + 16 * contact + 16 * contactLong,
              1e-9 * std::fabs(energy))
      << "weights of default.score";
  // The default score has its quality calibration, fitted over the whole range: an experimental
  // structure reads high.
  EXPECT_GE(std::stod(fields[11]), 0.85) << row;
  EXPECT_LE(std::stod(fields[11]), 1.0) << row;
  EXPECT_EQ(fields[12], "ok");
}

TEST(PairpotCommandLine, StatusesForHelpVersionAndMistakes) {
  TempDir dir;
  const std::string missing = dir.File("missing.pdb");
  WriteFileBytes(dir.File("cut.pot"), ReadFileBytes(potential).substr(0, 500));
  // A binary file that is not a potential has a "version" where a potential's would be; an
  // older potential has a true one.
  std::string garbage(600, 'Z');
  garbage[10] = '\0';
  WriteFileBytes(dir.File("garbage.bin"), garbage);
  std::string older = ReadFileBytes(potential);
  older.replace(128, 4, std::string("\x10\0\0\0", 4));
  WriteFileBytes(dir.File("older.pot"), older);
  // A quality calibration beside its score that cannot be read: nothing is scored without it.
  const std::string broken = dir.File("broken.pot");
  WriteFileBytes(broken, ReadFileBytes(potential));
  WriteFileBytes(dir.File("broken.quality"), "pairpot-quality 1\nscore broken\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // on standard error, or standard output for the version
  };
  // 0: every input scored; 1: some input failed; 2: nothing could be done.
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"--version"}, 0, "default score: default "},
      {{"-V"}, 0, "pairpot "},
      {{}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"score"}, 2, ""},
      {{"info"}, 2, ""},
      {{"info", dir.File("garbage.bin")}, 2, "garbage.bin: not a potential ("},
      {{"info", dir.File("older.pot")}, 2, "older.pot: potential format version 16; this pairpot"},
      {{"scor", ubiquitin}, 2, "did you mean 'score'?"},
      {{"score", "-p", ubiquitin, ubiquitin},
       2,
       "pairpot: error: " + ubiquitin + " is a structure, not a potential"},
      {{"residues", "-p", dir.File("cut.pot"), ubiquitin}, 2, "cut.pot: cut short"},
      {{"profile", "-p", source + "/potentials/nothing.score", ubiquitin}, 2, "cannot be opened"},
      {{"score", "-p", broken, ubiquitin}, 2, "broken.quality: no checksum line"},
      {{"residues", "-p", broken, ubiquitin}, 2, "broken.quality: no checksum line"},
      {{"profile", "-p", broken, ubiquitin}, 2, "broken.quality: no checksum line"},
      {{"report", "-p", broken, "-o", dir.File("r.html"), ubiquitin},
       2,
       "broken.quality: no checksum line"},
      {{"score", "-p", potential, "--calibration", source + "/potentials/default.quality",
        ubiquitin},
       2,
       "not for the score \"cb\""},
      {{"score", "-p", potential, missing, ubiquitin}, 1, missing},
      {{"score", "-p", potential, "--format", "yaml", ubiquitin}, 2, ""},
      // An output that cannot be created is as fatal as a bad option, for every subcommand.
      {{"score", "-p", potential, "-o", "/nonexistent/rows.tsv", ubiquitin}, 2, "/nonexistent"},
      {{"residues", "-p", potential, "-o", "/nonexistent/r.tsv", ubiquitin}, 2, "/nonexistent"},
      {{"profile", "-p", potential, "-o", "/nonexistent/p.svg", ubiquitin}, 2, "/nonexistent"},
      {{"profile", "-p", potential, "-o", dir.File("p.svg"), "--pdb-out", "/nonexistent/p.pdb",
        ubiquitin},
       2,
       "/nonexistent"},
      {{"report", "-p", potential, "-o", "/nonexistent/r.html", ubiquitin}, 2, "/nonexistent"},
      {{"report", "-p", potential, "-o", dir.Path(), ubiquitin}, 2, "is a directory"},
      {{"merge", "-o", "/nonexistent/m.tsv", potential}, 2, "/nonexistent"},
      {{"build", "-o", "/nonexistent/x.pot", ubiquitin}, 2, "/nonexistent"},
      {{"build", "--counts-out", "/nonexistent/x.counts", ubiquitin}, 2, "/nonexistent"},
      {{"build", "--kind", "torsion", "-o", "/nonexistent/t.term", ubiquitin}, 2, "/nonexistent"},
      {{"build", "--kind", "contact", "-o", "/nonexistent/c.term", ubiquitin}, 2, "/nonexistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " " + c.args.back());
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    if (c.status == 2) {
      EXPECT_FALSE(run.err.empty());
    }
    EXPECT_NE((run.err + run.out).find(c.says), std::string::npos) << run.out << run.err;
  }
  // The output's directory is checked before any structure is read.
  const ProcessRun early = Spawn(dir, PAIRPOT_CLI, {"build", "-o", "/nonexistent/x.pot", missing});
  EXPECT_EQ(early.status, 2);
  EXPECT_EQ(early.err.find("skipped"), std::string::npos) << early.err;
}

// The executable's own default score comes before $PAIRPOT_DATA, which serves a copy that has
// none beside it.
TEST(ScoreCommand, DefaultScoreIsTheExecutablesOwnBeforePairpotData) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  std::ofstream(dir.File("data/default.score"))
      << "pairpot-score 1\nname impostor\nterm cb " << potential << " 1\n";
  auto scoreName = [&](const std::string& program) {
    const ProcessRun run = Spawn(dir, "/usr/bin/env",
                                 {"PAIRPOT_DATA=" + dir.File("data"), program, "score", "-q",
                                  "--format", "jsonl", ubiquitin});
    EXPECT_EQ(run.status, 0) << run.err;
    const size_t at = run.out.find("\"score\":\"");
    return at == std::string::npos ? run.out
                                   : run.out.substr(at + 9, run.out.find('"', at + 9) - at - 9);
  };
  EXPECT_EQ(scoreName(PAIRPOT_CLI), "default");
  std::filesystem::create_directories(dir.File("bin"));
  std::filesystem::copy_file(PAIRPOT_CLI, dir.File("bin/pairpot"));
  EXPECT_EQ(scoreName(dir.File("bin/pairpot")), "impostor");
}

TEST(ScoreCommand, StrictStopsAtTheFirstFailedInput) {
  TempDir dir;
  const std::string missing = dir.File("missing.pdb");
  const ProcessRun run =
      Spawn(dir, PAIRPOT_CLI,
            {"score", "--strict", "-j", "2", "-p", potential, ubiquitin, missing, ubiquitin});
  EXPECT_EQ(run.status, 1);
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(rows[0].back(), "");
  EXPECT_EQ(rows[1][0], missing);
}

// A potential through a pipe is read once, whole, by the potential loader: telling the kind of
// file must not take its first bytes.
TEST(ScoreCommand, PotentialThroughAPipeScoresAsTheFile) {
  TempDir dir;
  if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "no bash for a process substitution";
  const ProcessRun file = Spawn(dir, PAIRPOT_CLI, {"score", "-q", "--no-header", "-p", potential, ubiquitin});
  const ProcessRun piped = Spawn(
      dir, "/bin/bash",
      {"-c", "exec \"$0\" score -q --no-header -p <(cat \"$1\") \"$2\"", PAIRPOT_CLI, potential, ubiquitin});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(TsvRows(piped.out, false)[0][5], TsvRows(file.out, false)[0][5]);
}

// The '#' lines say which pairpot and which files made a table; shards of one run merge with
// them written once, and a shard scored with another potential is refused.
TEST(ScoreCommand, OutputsNameTheVersionAndEachTermsFileAndSignature) {
  TempDir dir;
  const ProcessRun tsv = Spawn(dir, PAIRPOT_CLI, {"score", "-q", ubiquitin});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  const ProcessRun info = Spawn(dir, PAIRPOT_CLI, {"info", potential});
  std::vector<std::string> comments;
  std::istringstream lines(tsv.out);
  for (std::string line; std::getline(lines, line) && line.starts_with("# ");)
    comments.push_back(line);
  ASSERT_EQ(comments.size(), 6u) << tsv.out;
  EXPECT_EQ(comments[0].rfind("# pairpot\t", 0), 0u);
  EXPECT_EQ(comments[1].rfind("# score\tdefault\t", 0), 0u);
  EXPECT_EQ(comments[2].rfind("# term\tall\tpair\t1\t", 0), 0u) << comments[2];
  EXPECT_NE(comments[2].find("all-idealgas.pot"), std::string::npos);
  EXPECT_EQ(comments[3].rfind("# term\tcb_directed\tpair\t32\t", 0), 0u) << comments[3];
  EXPECT_EQ(comments[4].rfind("# term\tcontact\tcontact\t16\t", 0), 0u) << comments[4];
  EXPECT_EQ(comments[5].rfind("# term\tcontact_long\tcontact\t16\t", 0), 0u) << comments[5];
  const std::string signature = comments[1].substr(16, 64);

  const ProcessRun jsonl = Spawn(dir, PAIRPOT_CLI, {"score", "-q", "--format", "jsonl", ubiquitin});
  EXPECT_NE(jsonl.out.find("\"score\":\"default\",\"score_signature\":\"" + signature + "\""),
            std::string::npos)
      << jsonl.out;

  for (const char* shard : {"0/2", "1/2"})
    WriteFileBytes(dir.File(std::string("shard") + shard[0]),
                   Spawn(dir, PAIRPOT_CLI, {"score", "-q", "--shard", shard, ubiquitin, ubiquitin}).out);
  const ProcessRun merged =
      Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("shard0"), dir.File("shard1")});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(TsvRows(merged.out).size(), 2u) << merged.out;
  EXPECT_EQ(merged.out.rfind(comments[0] + "\n" + comments[1] + "\n", 0), 0u) << merged.out;

  // Same columns, another potential: only the '#' lines tell.
  for (const std::string& path : {potential, source + "/potentials/all-idealgas.pot"})
    WriteFileBytes(dir.File(path == potential ? "shard0" : "shard1"),
                   Spawn(dir, PAIRPOT_CLI,
                         {"score", "-q", "-p", path, "--shard", path == potential ? "0/2" : "1/2",
                          ubiquitin, ubiquitin})
                       .out);
  const ProcessRun mixed = Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("shard0"), dir.File("shard1")});
  EXPECT_EQ(mixed.status, 2);  // refused: nothing was done
  EXPECT_NE(mixed.err.find("header differs"), std::string::npos) << mixed.err;
}

// Two chains of one file pair by the potential's chain rule alone, never through the separation
// window across their junction, so listing them the other way round cannot move a pair term.
// The two-argument scorer keeps counting the window along the whole file, and its figures move.
TEST(ScoreCommand, ChainsInEitherOrderGiveThePairTermsTheSameTotal) {
  TempDir dir;
  const std::string ab = source + "/tests/data/ubiquitin_two_chains.pdb";
  const std::string text = ReadFileBytes(ab);
  const size_t chainB = text.find("\nATOM", text.find("\nTER")) + 1;
  const size_t end = text.find("TER", chainB);
  const std::string ba = dir.File("ba.pdb");
  const size_t chainA = text.find("ATOM");
  WriteFileBytes(ba, text.substr(chainB, end - chainB) + "TER\n" +
                         text.substr(chainA, chainB - 4 - chainA) + "TER\nEND\n");
  struct Case {
    const char* potential;
    const char* scorerAB;  // what the two-argument scorer prints, each order
    const char* scorerBA;
  };
  const Case cases[] = {{"all-idealgas.pot", "-1126.08", "-1111.49"},
                        {"all.pot", "-550.643", "-554.578"},
                        {"cb-directed.pot", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.potential);
    const std::string path = source + "/potentials/" + c.potential;
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, {"score", "-q", "-p", path, ab, ba});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    EXPECT_EQ(rows[0][2] + rows[1][2], "ABBA");
    const double first = std::stod(rows[0][5]), second = std::stod(rows[1][5]);
    EXPECT_NEAR(first, second, 1e-9 * std::fabs(first));
    if (*c.scorerAB) {
      EXPECT_EQ(Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {ab, path}).out,
                c.scorerAB + std::string("\n"));
      EXPECT_EQ(Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {ba, path}).out,
                c.scorerBA + std::string("\n"));
    }
  }
}

}  // namespace
}  // namespace pairpot::testing
