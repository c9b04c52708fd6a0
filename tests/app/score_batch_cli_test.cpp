// pairpot score on real batches: a row with a status for every input, stdin and lists, models
// and chains, JSON that agrees with the TSV, order under threads, streaming and safe output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

extern char** environ;

namespace pairpot::testing {
namespace {

const std::string source = PAIRPOT_SOURCE_DIR;
const std::string potential = source + "/potentials/cb.pot";
const std::string corpus = source + "/data/corpus/";
const std::string ubiquitin = corpus + "1ubq.pdb.gz";
const std::string dimer = corpus + "1hpv.pdb.gz";

// Columns of a TSV row.
enum Column { File, Model, Chains, Residues, Atoms, EnergyColumn, PerResidue, Quality, Status, Message };

// The two-argument scorer's number for a file (its %g text).
std::string ScorerEnergy(const TempDir& dir, const std::string& structure) {
  const ProcessRun run = Spawn(dir, PAIRPOT_MAIN_SIMPLE_ENERGY, {structure, potential});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out.substr(0, run.out.find('\n'));
}

std::string G(const std::string& exact) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", std::strtod(exact.c_str(), nullptr));
  return text;
}

// "@path", built so that GCC 12 sees no overlapping copy in an inlined string concatenation.
std::string ListArgument(const std::string& path) {
  return std::string(1, '@').append(path);
}

ProcessRun Score(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"score", "-p", potential});
  return Spawn(dir, PAIRPOT_CLI, args);
}

TEST(ScoreBatch, EveryInputGivesARowWithAStatusAndTheBatchGoesOn) {
  TempDir dir;
  WriteFileBytes(dir.File("empty.pdb"), "");
  WriteFileBytes(dir.File("text.pdb"), "Dear reviewer,\nthis is not a structure.\n");
  std::string caOnly;
  for (const auto& row : TsvRows(PdbText(ubiquitin), false))
    if (row[0].rfind("ATOM", 0) == 0 && row[0].substr(12, 4) == " CA ") caOnly += row[0] + "\n";
  WriteFileBytes(dir.File("ca_only.pdb"), caOnly);
  WriteFileBytes(dir.File("model.cif"), "data_1ABC\nloop_\n_atom_site.group_PDB\nATOM\n");
  std::filesystem::create_directory(dir.File("folder"));
  struct Case {
    std::string path;
    std::set<std::string> statuses;  // the words the reader may give today or once refined
  };
  const Case cases[] = {
      {ubiquitin, {"ok"}},
      {dir.File("nowhere.pdb"), {"missing"}},
      {dir.File("folder"), {"unreadable"}},
      {dir.File("empty.pdb"), {"no-residues", "not-pdb"}},
      // Read as a C-alpha trace, which the score's terms cannot score.
      {dir.File("ca_only.pdb"), {"missing-atoms"}},
      {dir.File("text.pdb"), {"no-residues", "not-pdb"}},
      {dir.File("model.cif"), {"no-residues", "not-pdb", "corrupt-mmcif"}},
      {source + "/tests/data/truncated_1ubq.pdb.gz", {"unreadable", "corrupt-gzip"}},
      {dimer, {"ok"}},
  };
  std::vector<std::string> args = {"-j", "2"};
  for (const Case& c : cases) args.push_back(c.path);
  const ProcessRun run = Score(dir, args);
  EXPECT_EQ(run.status, 1);
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), std::size(cases)) << run.out;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_EQ(rows[i].size(), 10u);
    EXPECT_EQ(rows[i][File], cases[i].path);
    EXPECT_TRUE(cases[i].statuses.count(rows[i][Status])) << rows[i][Status];
    if (rows[i][Status] == "ok") {
      EXPECT_EQ(rows[i][Quality], "NA") << "a lone potential has no quality calibration";
      EXPECT_EQ(rows[i][Message], "");
      // The two-argument scorer counts separations across the dimer's chain junction.
      if (cases[i].path != dimer) {
        EXPECT_EQ(G(rows[i][EnergyColumn]), ScorerEnergy(dir, cases[i].path));
      }
    } else {
      // The message names the file, and the row holds no number that could be taken for a score.
      EXPECT_EQ(rows[i][Message].rfind(cases[i].path + ": ", 0), 0u) << rows[i][Message];
      EXPECT_EQ(rows[i][EnergyColumn], "");
      EXPECT_EQ(rows[i][Residues], "");
      EXPECT_NE(run.err.find(rows[i][Message]), std::string::npos) << run.err;
    }
  }
}

TEST(ScoreBatch, StandardInputListsAndFilesFrom) {
  TempDir dir;
  const std::string text = PdbText(ubiquitin);
  WriteFileBytes(dir.File("plain.pdb"), text);
  WriteGzip(dir.File("packed.pdb.gz"), text);
  const std::string expected = G(ScorerEnergy(dir, ubiquitin));
  for (const char* input : {"plain.pdb", "packed.pdb.gz"}) {
    SCOPED_TRACE(input);
    const ProcessRun run =
        SpawnRedirected(dir, PAIRPOT_CLI, {"score", "-p", potential, "-"}, dir.File(input));
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_EQ(rows[0][File], "-");
    EXPECT_EQ(rows[0][Residues], "76");
    EXPECT_EQ(G(rows[0][EnergyColumn]), expected);
  }

  // A list on standard input, paths as given; an @list, paths relative to the list; both in
  // the order named, arguments before --files-from.
  std::filesystem::create_directory(dir.File("set"));
  WriteFileBytes(dir.File("set/list"), "# decoys\nplain.pdb\n\n  " + dimer + "  \n");
  std::filesystem::rename(dir.File("plain.pdb"), dir.File("set/plain.pdb"));
  WriteFileBytes(dir.File("paths"), dimer + "\n" + dir.File("missing.pdb") + "\n");
  const ProcessRun run =
      SpawnRedirected(dir, PAIRPOT_CLI,
                      {"score", "-p", potential, "--files-from", "-",
                       ListArgument(dir.File("set/list")), ListArgument(dir.File("no-list"))},
                      dir.File("paths"));
  EXPECT_EQ(run.status, 1);
  const auto rows = TsvRows(run.out);
  ASSERT_EQ(rows.size(), 5u) << run.out;
  const std::string files[] = {dir.File("set/plain.pdb"), dimer, dir.File("no-list"), dimer,
                               dir.File("missing.pdb")};
  const std::string statuses[] = {"ok", "ok", "missing", "ok", "missing"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][File], files[i]);
    EXPECT_EQ(rows[i][Status], statuses[i]);
  }

  // Standard input cannot be both the list and a structure.
  EXPECT_EQ(Score(dir, {"--files-from", "-", "-"}).status, 2);
}

TEST(ScoreBatch, ModelsAreScoredApartUnlessMerged) {
  TempDir dir;
  const std::string nmr = PdbText(corpus + "1d3z.pdb.gz");
  const std::string two = dir.File("two.pdb"), first = dir.File("first.pdb");
  WriteFileBytes(two, FirstModels(nmr, 2));
  WriteFileBytes(first, FirstModels(nmr, 1));
  const std::string firstAlone = ScorerEnergy(dir, first);
  struct Case {
    const char* models;
    std::vector<std::string> modelColumn;
  };
  const Case cases[] = {{"first", {"1"}}, {"all", {"1", "2"}}, {"merged", {""}}};
  std::vector<std::string> energies;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.models);
    const ProcessRun run = Score(dir, {"--models", c.models, two});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), c.modelColumn.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i][Model], c.modelColumn[i]);
      EXPECT_EQ(rows[i][Residues], c.models == std::string("merged") ? "152" : "76");
      energies.push_back(rows[i][EnergyColumn]);
    }
  }
  // first and all agree on model 1, which scores as the file holding it alone; model 2 differs;
  // merged is the two-argument scorer's number for the whole file.
  ASSERT_EQ(energies.size(), 4u);
  EXPECT_EQ(energies[0], energies[1]);
  EXPECT_EQ(G(energies[0]), firstAlone);
  EXPECT_NE(energies[2], energies[1]);
  EXPECT_EQ(G(energies[3]), ScorerEnergy(dir, two));
}

TEST(ScoreBatch, ChainSelectionScoresAsAFileOfThoseChains) {
  TempDir dir;
  const std::string text = PdbText(dimer);
  struct Case {
    const char* chains;
    const char* residues;
  };
  for (const Case& c : {Case{"A", "99"}, Case{"B", "99"}, Case{"BA", "198"}}) {
    SCOPED_TRACE(c.chains);
    const std::string alone = dir.File(std::string("chains_") + c.chains + ".pdb");
    WriteFileBytes(alone, KeepChains(text, c.chains));
    const ProcessRun run = Score(dir, {"--chain", c.chains, dimer});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = TsvRows(run.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][Chains], std::string(c.chains).size() == 1 ? c.chains : "AB");
    EXPECT_EQ(rows[0][Residues], c.residues);
    // One chain against the two-argument scorer; two against pairpot itself, as the scorer
    // counts separations across their junction.
    const std::string expected = std::string(c.chains).size() == 1
                                     ? ScorerEnergy(dir, alone)
                                     : G(TsvRows(Score(dir, {alone}).out).at(0)[EnergyColumn]);
    EXPECT_EQ(G(rows[0][EnergyColumn]), expected);
  }
  const ProcessRun none = Score(dir, {"--chain", "Z", dimer});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(TsvRows(none.out).at(0)[Status], "no-such-chain");
}

TEST(ScoreBatch, JsonAndJsonLinesCarryTheTsvNumbersExactly) {
  TempDir dir;
  const std::vector<std::string> inputs = {"--models",
                                           "all",
                                           corpus + "1tos.pdb.gz",
                                           ubiquitin,
                                           dir.File("missing.pdb"),
                                           corpus + "4JSV.pdb.gz"};
  auto run = [&](const char* format) {
    std::vector<std::string> args = {"--format", format};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return Score(dir, args);
  };
  const auto tsv = TsvRows(run("tsv").out);
  const ProcessRun json = run("json");
  EXPECT_EQ(json.status, 1);
  const nlohmann::json array = nlohmann::json::parse(json.out);
  nlohmann::json lines = nlohmann::json::array();
  const ProcessRun jsonl = run("jsonl");
  for (const auto& row : TsvRows(jsonl.out, false)) lines.push_back(nlohmann::json::parse(row[0]));
  ASSERT_EQ(tsv.size(), 6u);  // three models, ubiquitin, the missing file, 4JSV
  for (const nlohmann::json& rows : {array, lines}) {
    ASSERT_EQ(rows.size(), tsv.size());
    for (size_t i = 0; i < tsv.size(); ++i) {
      const nlohmann::json& row = rows[i];
      EXPECT_EQ(row["file"], tsv[i][File]);
      EXPECT_EQ(row["status"], tsv[i][Status]);
      if (tsv[i][Status] != "ok") {
        EXPECT_TRUE(row["energy"].is_null());
        EXPECT_EQ(row["message"], tsv[i][Message]);
        continue;
      }
      EXPECT_EQ(std::to_string(row["model"].get<int>()), tsv[i][Model]);
      EXPECT_EQ(std::to_string(row["residues"].get<int>()), tsv[i][Residues]);
      // Bit for bit: both texts read back to the same double.
      EXPECT_EQ(row["energy"].get<double>(), std::strtod(tsv[i][EnergyColumn].c_str(), nullptr));
      EXPECT_EQ(row["energy_per_residue"].get<double>(),
                std::strtod(tsv[i][PerResidue].c_str(), nullptr));
    }
  }
  // Enough digits to tell 4JSV from its six-digit rounding.
  EXPECT_GT(tsv[5][EnergyColumn].size(), 10u) << tsv[5][EnergyColumn];
}

TEST(ScoreBatch, RowsKeepInputOrderWhateverTheThreads) {
  TempDir dir;
  std::vector<std::string> inputs;
  // Large and small structures and failures interleaved, so later inputs finish first.
  for (int round = 0; round < 3; ++round)
    for (const char* name : {"4JSV", "pept", "2hhb", "missing", "1ubq", "1tii", "il2"})
      inputs.push_back(corpus + name + ".pdb.gz");
  std::string list;
  for (const std::string& input : inputs) list += input + "\n";
  WriteFileBytes(dir.File("list"), list);
  const std::string serial = Score(dir, {"-j", "1", ListArgument(dir.File("list"))}).out;
  const std::string parallel = Score(dir, {"-j", "4", ListArgument(dir.File("list"))}).out;
  EXPECT_EQ(parallel, serial);
  const auto rows = TsvRows(parallel);
  ASSERT_EQ(rows.size(), inputs.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][File], inputs[i]);
  // Without the header nor the '#' lines ahead of it that say what made the table.
  EXPECT_EQ(Score(dir, {"--no-header", ListArgument(dir.File("list"))}).out,
            serial.substr(serial.find('\n', serial.find("file\tmodel\t")) + 1));
}

// The default score's rows are the same bytes whatever the threads and the order of the inputs:
// each structure's sums are formed in an order fixed by the structure alone.
TEST(ScoreBatch, DefaultScoreRowsAreTheSameBytesForAnyThreadsAndInputOrder) {
  TempDir dir;
  const std::vector<std::string> inputs = {corpus + "1hpv.pdb.gz", ubiquitin,
                                           corpus + "pept.pdb.gz", corpus + "2jo4.pdb.gz",
                                           corpus + "1a0q.pdb.gz"};
  auto rows = [&](const std::vector<std::string>& files, const char* threads) {
    std::vector<std::string> args = {"score", "-q", "--no-header", "-j", threads};
    args.insert(args.end(), files.begin(), files.end());
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> serial = rows(inputs, "1");
  ASSERT_EQ(serial.size(), inputs.size());
  EXPECT_EQ(rows(inputs, "2"), serial);
  std::vector<std::string> reversed = rows({inputs.rbegin(), inputs.rend()}, "1");
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(reversed, serial);
}

// Reads from `fd` until `text` appears or `seconds` pass.
bool WaitFor(int fd, std::string& seen, const std::string& text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (seen.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, got);
  }
  return true;
}

TEST(ScoreBatch, RowsAreWrittenWhileTheListIsStillComing) {
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  const std::vector<std::string> args = {PAIRPOT_CLI, "score",   "-j",           "2",
                                         "-p",        potential, "--files-from", "-"};
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  signal(SIGPIPE, SIG_IGN);

  std::string seen;
  for (const std::string& path : {ubiquitin, dimer}) {
    const std::string line = path + "\n";
    ASSERT_EQ(write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // The row arrives while standard input is still open.
    EXPECT_TRUE(WaitFor(output[0], seen, path + "\t1\t", 30)) << seen;
  }
  close(input[1]);
  WaitFor(output[0], seen, "never", 5);  // to the end of output
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TsvRows(seen).size(), 2u) << seen;
}

// Runs score with standard error on a terminal, feeding `paths` to --files-from - with a pause
// before the last one; returns what the terminal showed.
std::string TerminalStandardError(const std::vector<std::string>& paths, bool quiet) {
  int master = -1, terminal = -1, input[2];
  if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 || pipe(input) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, master);
  std::vector<std::string> args = {PAIRPOT_CLI, "score",   "-j",           "1",
                                   "-p",        potential, "--files-from", "-"};
  if (quiet) args.push_back("-q");
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(terminal);
  EXPECT_EQ(spawned, 0);
  signal(SIGPIPE, SIG_IGN);
  for (size_t i = 0; i < paths.size(); ++i) {
    // Well past the second after which the progress line may appear, however long a slow
    // (sanitized, loaded) pairpot took to start.
    if (i + 1 == paths.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const std::string line = paths[i] + "\n";
    EXPECT_EQ(write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  close(input[1]);
  std::string shown;
  WaitFor(master, shown, "never", 30);  // until the terminal closes
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
  return shown;
}

TEST(ScoreBatch, ProgressShowsOnATerminalAfterASecondUnlessQuiet) {
  const std::vector<std::string> paths = {ubiquitin, corpus + "missing.pdb", dimer};
  const std::string shown = TerminalStandardError(paths, false);
  EXPECT_NE(shown.find("\r3 inputs "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 failed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("missing.pdb: No such file"), std::string::npos) << shown;
  // Quiet: the error and nothing else.
  const std::string quiet = TerminalStandardError(paths, true);
  EXPECT_EQ(quiet.find("inputs"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("missing.pdb"), std::string::npos) << quiet;
}

TEST(ScoreBatch, OutputThroughALinkOrADescriptorLeavesThemInPlace) {
  TempDir dir;
  // A symbolic link stays a link, and the file it names gets the rows.
  const std::string target = dir.File("scores.tsv"), link = dir.File("latest.tsv");
  WriteFileBytes(target, "old\n");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(Score(dir, {"-o", link, ubiquitin}).status, 0);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(TsvRows(ReadFileBytes(target)).size(), 1u);

  // /dev/stdout is the descriptor the caller opened: appended to, not replaced.
  const std::string log = dir.File("log");
  WriteFileBytes(log, "earlier line\n");
  const ProcessRun run = SpawnRedirected(
      dir, PAIRPOT_CLI, {"score", "-p", potential, "-o", "/dev/stdout", ubiquitin}, "", log);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("earlier line\n# pairpot\t", 0), 0u) << run.out;

  // A shipped potential is not overwritten by accident.
  std::filesystem::create_directory(dir.File("potentials"));
  const std::string shipped = dir.File("potentials/cb.pot");
  WriteFileBytes(shipped, "keep");
  const ProcessRun refused = Score(dir, {"-o", shipped, ubiquitin});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFileBytes(shipped), "keep");
  EXPECT_EQ(Score(dir, {"--force", "-o", shipped, ubiquitin}).status, 0);
  EXPECT_NE(ReadFileBytes(shipped), "keep");
}

}  // namespace
}  // namespace pairpot::testing
