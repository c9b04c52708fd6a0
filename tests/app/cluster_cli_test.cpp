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

const std::string corpus = std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/";
const std::string potential = std::string(PAIRPOT_SOURCE_DIR) + "/potentials/cb.pot";

std::vector<std::string> Structures(const TempDir& dir) {
  // A missing file in the middle: its error must not move the other rows.
  return {corpus + "1ubq.pdb.gz", corpus + "pept.pdb.gz", dir.File("missing.pdb"),
          corpus + "2jo4.pdb.gz", corpus + "1d3z.pdb.gz"};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Shard(int index, int count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

TEST(ClusterCli, MergedScoreShardsAreTheSingleRunByteForByte) {
  TempDir dir;
  const std::vector<std::string> score = Join({"score", "-q", "-p", potential}, Structures(dir));
  const ProcessRun single = Spawn(dir, PAIRPOT_CLI, score);
  ASSERT_EQ(single.status, 1) << single.err;  // the missing file
  for (int count : {1, 2, 4, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> merge = {"merge", "-o", dir.File("merged.tsv")};
    for (int i = 0; i < count; ++i) {
      const ProcessRun part = Spawn(dir, PAIRPOT_CLI, Join(score, {"--shard", Shard(i, count)}));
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
    for (const bool failing : {true, false}) {
      SCOPED_TRACE((format.empty() ? "tsv" : format.back()) + (failing ? " failing" : " clean"));
      const std::vector<std::string> run =
          Join(Join({"score", "-q", "-p", potential}, format), failing ? Structures(dir) : clean);
      std::vector<std::string> merge = {"merge"};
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

TEST(ClusterCli, MergeRefusesShardsThatAreMissingCutShortOrFromAnotherRun) {
  TempDir dir;
  const std::string header = "structure\tresidues\tenergy\n";
  WriteFileBytes(dir.File("good"), header + "a\t1\t-2\n");
  WriteFileBytes(dir.File("cut"), header + "b\t1\t-");
  WriteFileBytes(dir.File("empty"), "");
  WriteFileBytes(dir.File("other"), "structure\tenergy\nc\t-3\n");
  WriteFileBytes(dir.File("rows"), "{\"file\":\"d\"}\n");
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
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.File(c.shard) + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(dir.File("merged")), "previous\n");
    // Every shard is checked before a byte is written, to standard output too.
    const ProcessRun toOutput =
        Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("good"), dir.File(c.shard)});
    EXPECT_EQ(toOutput.status, 1);
    EXPECT_EQ(toOutput.out, "");
  }
  // JSON Lines have no header line to compare: their shards are joined as they are.
  WriteFileBytes(dir.File("rows2"), "{\"file\":\"e\"}\n");
  const ProcessRun lines = Spawn(dir, PAIRPOT_CLI, {"merge", dir.File("rows"), dir.File("rows2")});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(lines.out, "{\"file\":\"d\"}\n{\"file\":\"e\"}\n");
  const ProcessRun plain =
      Spawn(dir, PAIRPOT_CLI, {"merge", "--no-header", dir.File("good"), dir.File("other")});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, ReadFileBytes(dir.File("good")) + ReadFileBytes(dir.File("other")));
}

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
    std::vector<std::string> fromCounts = {"build", "-o", dir.File("merged.pot"), "--from-counts"};
    for (int i = 0; i < count; ++i) {
      fromCounts.push_back(dir.File("part" + std::to_string(i) + ".counts"));
      const ProcessRun part =
          Spawn(dir, PAIRPOT_CLI,
                Join(build, {"--shard", Shard(i, count), "--counts-out", fromCounts.back()}));
      ASSERT_EQ(part.status, 0) << part.err;
    }
    const ProcessRun merged = Spawn(dir, PAIRPOT_CLI, fromCounts);
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(ReadFileBytes(dir.File("merged.pot")), ReadFileBytes(dir.File("single.pot")));
  }
}

TEST(ClusterCli, ShardAndCountsCommandLinesThatCannotWorkExitWithStatusTwo) {
  TempDir dir;
  const std::string ubiquitin = corpus + "1ubq.pdb.gz";
  const std::string counts = dir.File("c.counts");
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
    EXPECT_EQ(run.status, 2) << args[1] << " " << args[2] << "\n" << run.err;
    EXPECT_NE(run.err.find("pairpot: error: "), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace pairpot::testing
