// Cluster runs as black boxes: score and build split into shards give, after pairpot merge and
// build --from-counts, exactly the bytes of one run over the whole list, whatever the number of
// shards (more shards than structures included), and a rerun shard gives its bytes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"

namespace pairpot::testing {
namespace {

// Runs use the repository's own structures and potential, addressed from the source directory so
// the working directory does not matter.
const std::string corpus = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/";
const std::string potential = std::string(PAIRPOT_SOURCE_DIR) + "/potentials/cb.pot";

// Gives five paths, the third of which does not exist. A score run over them therefore ends with
// status 1, while a build skips the missing one and still ends with 0.
std::vector<std::string> Structures(const TempDir& dir) {
  // A missing file in the middle: its error must not move the other rows.
  return {corpus + "1ubq.pdb.gz", corpus + "pept.pdb.gz", dir.File("missing.pdb"),
          corpus + "2jo4.pdb.gz", corpus + "1d3z.pdb.gz"};
}

// Takes the first list by value, so a base command such as score can be extended again and again
// without collecting options from earlier runs.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Indices count from zero: with four shards they run from "0/4" to "3/4", and "4/4" is refused in
// the last test.
std::string Shard(int index, int count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

// Compares merged shards with one run over the whole list, first through an output file for
// several shard counts, then through stdout for each row format with and without a failing
// structure.
TEST(ClusterCli, MergedScoreShardsAreTheSingleRunByteForByte) {
  TempDir dir;
  const std::vector<std::string> score = Join({"score", "-q", "-p", potential}, Structures(dir));
  const ProcessRun single = Spawn(dir, PAIRPOT_CLI, score);
  ASSERT_EQ(single.status, 1) << single.err;  // the missing file
  // One shard is the trivial split. Seven shards for five structures leave at least two with no
  // structure, and their output must still merge cleanly.
  for (int count : {1, 2, 4, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> merge = {"merge", "-o", dir.File("merged.tsv")};
    for (int i = 0; i < count; ++i) {
      const ProcessRun part = Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", Shard(i, count)}));
      // The shard holding the missing file ends with 1 and the others with 0, so either is
      // accepted here; a status of 2 would mean the command itself was refused.
      EXPECT_LE(part.status, 1) << part.err;
      merge.push_back(dir.File("shard" + std::to_string(i)));
      WriteFileBytes(merge.back(), part.out);
    }
    const ProcessRun merged = Spawn(dir, PAIRPOT_CLI, merge);
    // The missing file's row: the merge ends as the single run does.
    ASSERT_EQ(merged.status, single.status) << merged.err;
    EXPECT_EQ(ReadFileBytes(dir.File("merged.tsv")), single.out);
  }
  // Every format of shard tells failed rows apart; shards without one merge with status 0.
  const std::vector<std::string> clean = {corpus + "1ubq.pdb.gz", corpus + "2jo4.pdb.gz"};
  for (const std::vector<std::string>& format :
       {std::vector<std::string>{}, {"--no-header"}, {"--format", "jsonl"}}) {
    // Runs each format both ways, so the merge has to find failed rows in the text it is given:
    // the exit statuses of the shard runs are not passed on to it.
    for (const bool failing : {true, false}) {
      SCOPED_TRACE((format.empty() ? "tsv" : format.back()) + (failing ? " failing" : " clean"));
      const std::vector<std::string> run =
          Join(Join({"score", "-q", "-p", potential}, format), failing ? Structures(dir) : clean);
      std::vector<std::string> merge = {"merge"};
      // Only the "--no-header" format has exactly one element; the default has none and JSON Lines
      // has two. Merge needs to be told about the absent header, while JSON Lines shards are
      // passed without any option.
      if (format.size() == 1) merge.push_back("--no-header");
      for (int i = 0; i < 2; ++i) {
        merge.push_back(dir.File("part" + std::to_string(i)));
        WriteFileBytes(merge.back(),
                       Spawn(dir, PAIRPOT_CLI, Join(run, {"--shard", Shard(i, 2)})).out);
      }
      const ProcessRun merged = Spawn(dir, PAIRPOT_CLI, merge);
      EXPECT_EQ(merged.status, failing ? 1 : 0) << merged.err;
      EXPECT_EQ(merged.out, Spawn(dir, PAIRPOT_CLI, run).out);
    }
  }
  // One failed task run again gives the same shard.
  const ProcessRun first = Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", "2/4"}));
  const ProcessRun again = Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", "2/4"}));
  EXPECT_EQ(again.out, first.out);
}

// Pairs one good shard with a faulty one of each sort. The message must name the faulty file and
// the reason, and the output must stay untouched.
TEST(ClusterCli, MergeRefusesShardsThatAreMissingCutShortOrFromAnotherRun) {
  TempDir dir;
  const std::string header = "structure\tresidues\tenergy\n";
  WriteFileBytes(dir.File("good"), header + "a\t1\t-2\n");
  // Ends in the middle of a number and without a newline, as a shard does when its writer stops
  // early.
  WriteFileBytes(dir.File("cut"), header + "b\t1\t-");
  WriteFileBytes(dir.File("empty"), "");
  WriteFileBytes(dir.File("other"), "structure\tenergy\nc\t-3\n");
  WriteFileBytes(dir.File("rows"), "{\"file\":\"d\"}\n");
  // The output already exists with known content, so a merge that opened it before checking the
  // shards would be caught by the content changing.
  WriteFileBytes(dir.File("merged"), "previous\n");
  struct Case {
    const char* shard;
    const char* message;
  };
  for (const Case& c : {Case{"absent", "No such file"}, Case{"cut", "cut short"},
                        Case{"empty", "empty"}, Case{"other", "header differs"},
                        Case{"rows", "is JSON Lines but"}}) {
    SCOPED_TRACE(c.shard);
    const ProcessRun run = Spawn(
        dir, PAIRPOT_CLI, {"merge", "-o", dir.File("merged"), dir.File("good"), dir.File(c.shard)});
    EXPECT_EQ(run.status, 2);  // nothing was done
    EXPECT_NE(run.err.find(dir.File(c.shard) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.File("merged")), "previous\n");
    // Every shard is checked before a byte is written, to standard output too.
    const ProcessRun toOutput =
        Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("good"), dir.File(c.shard)});
    EXPECT_EQ(toOutput.status, 2);
    EXPECT_EQ(toOutput.out, "");
  }
  // JSON Lines have no header line to compare: their shards are joined as they are.
  WriteFileBytes(dir.File("rows2"), "{\"file\":\"e\"}\n");
  const ProcessRun lines = Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("rows"), dir.File("rows2")});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "{\"file\":\"d\"}\n{\"file\":\"e\"}\n");
  // With --no-header the first lines are not compared, so two files whose first lines differ are
  // joined byte for byte.
  const ProcessRun plain =
      Spawn(dir, PAIRPOT_CLI, {"merge", "--no-header", dir.File("good"), dir.File("other")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, ReadFileBytes(dir.File("good")) + ReadFileBytes(dir.File("other")));
}

// Shards carry a record of their index and total, and merge uses it to refuse an incomplete,
// repeated, reordered or mixed set. When no shard has the record there is nothing to check, and
// the merge goes ahead.
TEST(ClusterCli, MergeRefusesAShardLeftOutGivenTwiceOrOutOfOrder) {
  TempDir dir;
  const std::vector<std::string> score = {
      "score", "-q", "-p", potential, corpus + "1ubq.pdb.gz", corpus + "pept.pdb.gz",
      corpus + "2jo4.pdb.gz"};
  std::vector<std::string> parts;
  for (int i = 0; i < 3; ++i) {
    parts.push_back(dir.File("part" + std::to_string(i)));
    const ProcessRun part = Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", Shard(i, 3)}));
    // All three structures exist, so unlike in the first test each shard must end with status 0.
    ASSERT_EQ(part.status, 0) << part.err;
    // Each shard says which of how many it is, among its provenance comments.
    EXPECT_NE(part.out.find("\n# shard\t" + Shard(i, 3) + "\n"), std::string::npos) << part.out;
    WriteFileBytes(parts.back(), part.out);
  }
  // A shard of another split, and one written before shards said which they were.
  WriteFileBytes(dir.File("half"), Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", "1/2"})).out);
  std::string old = ReadFileBytes(parts[1]);
  // The literal only supplies the length to erase. It fits because index and total have one digit
  // each; splits of ten or more would need a longer one.
  old.erase(old.find("# shard\t"), std::string("# shard\t1/3\n").size());
  WriteFileBytes(dir.File("old"), old);
  struct Case {
    const char* name;
    std::vector<std::string> shards;
    std::string message;
  };
  // Shards are checked against their place on the command line. With 0 and 2 given, shard 2 stands
  // where 1 belongs and the message names 1 as left out. With 0 and 1 given, the order is fine and
  // only the recorded total of 3 shows that shard 2 is absent.
  const Case cases[] = {
      {"one left out", {parts[0], parts[2]}, "shard 1 of 3 not given (2 of 3 are)"},
      {"the last left out", {parts[0], parts[1]}, "shard 2 of 3 not given"},
      {"given twice",
       {parts[0], parts[1], parts[1], parts[2]},
       parts[1] + ": is shard 1/3, given twice"},
      {"out of order",
       {parts[1], parts[0], parts[2]},
       parts[1] + ": is shard 1/3 but is given as shard 0"},
      {"another split", {parts[0], dir.File("half"), parts[2]}, "is shard 1/2 but"},
      {"an older shard among them",
       {parts[0], dir.File("old"), parts[2]},
       "says not which shard it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, Join({"merge"}, c.shards));
    EXPECT_EQ(run.status, 2) << run.err;
    // Nothing may reach stdout before the refusal, or a redirected merge would look like a short
    // but valid table.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // All three: the single run, the records left out. Shards without records still merge.
  const std::string single = Spawn(dir, PAIRPOT_CLI, score).out;
  // Equality with the single run also shows that merge drops the shard records, since each part
  // was checked above to contain one.
  const ProcessRun all = Spawn(dir, PAIRPOT_CLI, Join({"merge"}, parts));
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, single);
  // Strips the record from all three shards. One such shard among recorded ones was refused above,
  // but a set entirely without records must give the same bytes as before.
  std::vector<std::string> olds;
  for (int i = 0; i < 3; ++i) {
    std::string bytes = ReadFileBytes(parts[i]);
    bytes.erase(bytes.find("# shard\t"), std::string("# shard\t0/3\n").size());
    olds.push_back(dir.File("old" + std::to_string(i)));
    WriteFileBytes(olds.back(), bytes);
  }
  const ProcessRun unrecorded = Spawn(dir, PAIRPOT_CLI, Join({"merge"}, olds));
  EXPECT_EQ(unrecorded.status, 0) << unrecorded.err;
  EXPECT_EQ(unrecorded.out, single);
}

// Splits a build into counts files and finishes it from them. The list holds six paths, one of
// them missing, so the skipped structure must not change the result either.
TEST(ClusterCli, PotentialFromShardCountsIsTheSingleBuildByteForByte) {
  TempDir dir;
  std::vector<std::string> structures = Structures(dir);
  structures.push_back(corpus + "1hpv.pdb.gz");
  for (const char* kind : {"cb-directed", "all"}) {
    SCOPED_TRACE(kind);
    const std::vector<std::string> build = Join({"build", "-q", "--kind", kind}, structures);
    const ProcessRun single = Spawn(dir, PAIRPOT_CLI, Join(build, {"-o", dir.File("single.pot")}));
    ASSERT_EQ(single.status, 0) << single.err;
    const int count = 8;  // more shards than structures: some count nothing
    // No kind is repeated here: the merged build has to take it from the counts files, and the
    // last test shows that giving --kind beside --from-counts is refused. The paths of the counts
    // files are appended in shard order as the loop runs.
    std::vector<std::string> fromCounts = {"build", "-o", dir.File("merged.pot"), "--from-counts"};
    for (int i = 0; i < count; ++i) {
      fromCounts.push_back(dir.File("part" + std::to_string(i) + ".counts"));
      const ProcessRun part =
          Spawn(dir, PAIRPOT_CLI,
                Join(build, {"--shard", Shard(i, count), "--counts-out", fromCounts.back()}));
      // A shard without any readable structure must still succeed and write its counts, because
      // the final build is given all eight files.
      ASSERT_EQ(part.status, 0) << part.err;
    }
    const ProcessRun merged = Spawn(dir, PAIRPOT_CLI, fromCounts);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(ReadFileBytes(dir.File("merged.pot")), ReadFileBytes(dir.File("single.pot")));
  }
}

// Covers shard values that cannot be right, options that clash with --from-counts, and commands
// lacking an output or structures.
TEST(ClusterCli, ShardAndCountsCommandLinesThatCannotWorkExitWithStatusTwo) {
  TempDir dir;
  const std::string ubiquitin = corpus + "1ubq.pdb.gz";
  const std::string counts = dir.File("c.counts");
  // An index must be below its count, so 4/4 and 1/0 both fail, and "one" is no fraction at all. A
  // build from counts cannot also choose a kind or a shard. The last two lack something: the first
  // has no output file, the second no structures to count.
  const std::vector<std::vector<std::string>> cases = {
      {"score", "-p", potential, "--shard", "4/4", ubiquitin},
      {"score", "-p", potential, "--shard", "one", ubiquitin},
      {"build", "--shard", "1/0", "-o", dir.File("p.pot"), ubiquitin},
      {"build", "--from-counts", counts, "--kind", "ca", "-o", dir.File("p.pot")},
      {"build", "--from-counts", counts, "--shard", "0/2", "-o", dir.File("p.pot")},
      {"build", "--from-counts", counts},
      {"build", "--counts-out", counts},
  };
  for (const auto& args : cases) {
    const ProcessRun run = Spawn(dir, PAIRPOT_CLI, args);
    // The message prints the second and third arguments, so a case added here needs at least three
    // entries.
    EXPECT_EQ(run.status, 2) << args[1] << " " << args[2] << "\n" << run.err;
    EXPECT_NE(run.err.find("pairpot: error: "), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pairpot::testing
