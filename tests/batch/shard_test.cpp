// Shards of an input list: every element in exactly one shard, in order, whatever N; the shard
// text parser and the Slurm array mapping turn away what would silently read the wrong slice.
#include "batch/shard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/input_list.h"
#include "tests/support/potential_fixture.h"

namespace pairpot {
namespace {

// Checks three properties for each pairing of length and count: the shards joined in index order
// give the list back, their sizes differ by at most one, and a shard is empty only when there are
// more shards than elements.
TEST(Shard, ShardsConcatenateToTheListForEveryLengthAndCount) {
  for (size_t n : {0, 1, 2, 7, 12, 13}) {
    std::vector<int> items;
    for (size_t i = 0; i < n; ++i) items.push_back(static_cast<int>(i));
    for (size_t count : {1, 2, 3, 4, 12, 20}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", N " + std::to_string(count));
      std::vector<int> joined;
      // No shard can be longer than the list, so n is a safe starting point for the minimum; with
      // n = 0 both extremes stay 0.
      size_t smallest = n, largest = 0, empty = 0;
      for (size_t index = 0; index < count; ++index) {
        const std::vector<int> part = SelectShard(items, {index, count});
        joined.insert(joined.end(), part.begin(), part.end());
        smallest = std::min(smallest, part.size());
        largest = std::max(largest, part.size());
        empty += part.empty();
      }
      EXPECT_EQ(joined, items);
      EXPECT_LE(largest - smallest, 1u);
      // For example, 7 elements over 12 shards leave 12 - 7 = 5 empty.
      EXPECT_EQ(empty, count > n ? count - n : 0);
    }
  }
}

TEST(Shard, BlocksAreContiguousWithTheExtraElementsFirst) {
  // 10 over 4: 3, 3, 2, 2; more shards than elements: one each, then empty ones at the end.
  const std::vector<std::pair<Shard, std::pair<size_t, size_t>>> cases = {
      {{0, 4}, {0, 3}}, {{1, 4}, {3, 6}}, {{2, 4}, {6, 8}}, {{3, 4}, {8, 10}}};
  // Ranges are half-open: {3, 6} holds elements 3, 4 and 5, and each shard's last is the next
  // one's first.
  for (const auto& [shard, range] : cases) {
    const ShardRange got = RangeOf(shard, 10);
    EXPECT_EQ(got.first, range.first) << shard.index;
    EXPECT_EQ(got.last, range.second) << shard.index;
  }
  // Two elements over three shards give sizes 1, 1 and 0. The empty shard is a range whose first
  // equals its last.
  EXPECT_EQ(RangeOf({1, 3}, 2).last - RangeOf({1, 3}, 2).first, 1u);
  EXPECT_EQ(RangeOf({2, 3}, 2).first, RangeOf({2, 3}, 2).last);
  // A list long enough that index * n would overflow still splits evenly.
  const size_t huge = ~size_t{0} / 2;
  // With a 64-bit size_t, huge is 2^63 - 1 and three times it wraps, so an end worked out as
  // (index + 1) * n / count would be wrong. The last shard must still stop exactly at the end of
  // the list.
  EXPECT_EQ(RangeOf({2, 3}, huge).last, huge);
}

TEST(Shard, ParsesIndexOverCount) {
  // The lookup knows no variables, so an explicit spec has to parse without any Slurm environment.
  // Indices count from zero: 3/8 is the fourth of eight.
  const Shard shard = ParseShard("3/8", [](const char*) { return nullptr; });
  EXPECT_EQ(shard.index, 3u);
  EXPECT_EQ(shard.count, 8u);
}

TEST(Shard, RejectsMalformedSpecsAndIndicesOutsideTheCount) {
  // std::stoul alone would accept a leading blank, a plus or a minus sign, and would stop quietly
  // at trailing text, so these cases hold the parser to bare digits. 4/4 fails because the last
  // index of four is 3.
  for (const char* text : {"", "3", "/4", "1/", "1/0", "4/4", "5/4", "-1/4", "1/-4", "+1/4", " 1/4",
                           "1/4 ", "1/4/5", "a/b", "1.0/4", "99999999999999999999999/4", "SLURM"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseShard(text, [](const char*) { return nullptr; }), std::invalid_argument);
  }
}

// The environment of one array task.
EnvironmentLookup Task(std::map<std::string, std::string> variables) {
  // The closure owns the map, and the pointers it returns point into that map, so they hold only
  // while the closure lives. An absent name gives nullptr, as getenv does.
  return [variables = std::move(variables)](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
}

TEST(Shard, SlurmArrayTasksCountFromTheArraysFirstIdInItsSteps) {
  struct Case {
    std::string id, count, min, step;
    size_t index;
  };
  // The index is (id - min) / step: task 7 of 1-7:2 gives (7 - 1) / 2 = 3. The count is the number
  // of tasks, not the highest id.
  const std::vector<Case> cases = {
      {"0", "4", "0", "1", 0}, {"3", "4", "0", "1", 3},  // --array=0-3
      {"1", "4", "1", "1", 0}, {"4", "4", "1", "1", 3},  // --array=1-4
      {"7", "4", "1", "2", 3},                           // --array=1-7:2
      {"5", "1", "5", "", 0},                            // one task, no step given
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> variables = {{"SLURM_ARRAY_TASK_ID", c.id},
                                                    {"SLURM_ARRAY_TASK_COUNT", c.count},
                                                    {"SLURM_ARRAY_TASK_MIN", c.min}};
    // An empty step leaves the variable unset, so the lookup returns nullptr rather than an empty
    // string.
    if (!c.step.empty()) variables["SLURM_ARRAY_TASK_STEP"] = c.step;
    const Shard shard = ParseShard("slurm", Task(variables));
    EXPECT_EQ(shard.index, c.index) << c.id << " from " << c.min;
    EXPECT_EQ(shard.count, std::stoul(c.count));
  }
}

TEST(Shard, SlurmRejectsTasksThatAreNotEvenlySpacedShards) {
  // Among the later cases, id 1 lies below the minimum 2, and id 2 falls between the steps 1 and 3
  // of an array that starts at 1 with step 2. A count of 0 leaves no shard to select.
  const std::vector<std::map<std::string, std::string>> environments = {
      {},                                                               // not in an array task
      {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},  // no minimum
      {{"SLURM_ARRAY_TASK_ID", "x"},
       {"SLURM_ARRAY_TASK_COUNT", "4"},
       {"SLURM_ARRAY_TASK_MIN", "0"}},
      // --array=0,1,9: three tasks, but task 9 lies beyond them
      {{"SLURM_ARRAY_TASK_ID", "9"},
       {"SLURM_ARRAY_TASK_COUNT", "3"},
       {"SLURM_ARRAY_TASK_MIN", "0"}},
      {{"SLURM_ARRAY_TASK_ID", "1"},
       {"SLURM_ARRAY_TASK_COUNT", "4"},
       {"SLURM_ARRAY_TASK_MIN", "2"}},
      {{"SLURM_ARRAY_TASK_ID", "2"},
       {"SLURM_ARRAY_TASK_COUNT", "4"},
       {"SLURM_ARRAY_TASK_MIN", "1"},
       {"SLURM_ARRAY_TASK_STEP", "2"}},
      {{"SLURM_ARRAY_TASK_ID", "0"},
       {"SLURM_ARRAY_TASK_COUNT", "0"},
       {"SLURM_ARRAY_TASK_MIN", "0"}},
  };
  for (const auto& variables : environments)
    EXPECT_THROW(ParseShard("slurm", Task(variables)), std::invalid_argument)
        << variables.size() << " variables";
}

// Reads the list to its end and marks entries that carry an error status with a leading "!", so
// one string comparison covers path, order and kind. The list is used up afterwards, which is why
// the test builds a new one for each shard.
std::vector<std::string> Drain(InputList& inputs) {
  std::vector<std::string> entries;
  InputEntry entry;
  while (inputs.Next(entry))
    entries.push_back(entry.status.empty() ? entry.path : "!" + entry.path);
  return entries;
}

TEST(Shard, InputListShardsJoinIntoTheWholeListErrorsIncluded) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("three.list"), "x\n# comment\n\ny\nz\n");
  // Unreadable lists between and after the inputs: each must reach exactly one shard, at its place.
  const std::vector<std::string> arguments = {"a", "@" + dir.File("three.list"),
                                              "@" + dir.File("absent.list"), "b",
                                              "@" + dir.File("gone.list")};
  InputList all(arguments, "");
  const std::vector<std::string> whole = Drain(all);
  // The comment and the blank line are skipped, leaving a, x, y, z, the absent list, b and the
  // gone list: five inputs and two errors.
  ASSERT_EQ(whole.size(), 7u);
  for (size_t count : {1, 2, 3, 5, 7}) {
    SCOPED_TRACE(count);
    std::vector<std::string> joined;
    for (size_t index = 0; index < count; ++index) {
      InputList inputs(arguments, "");
      inputs.Restrict({index, count});
      // Shards are cut over the five inputs, not the seven entries. With two shards the first
      // holds a, x and y; the second holds z and b plus both error entries, which Count leaves
      // out.
      const size_t expected = RangeOf({index, count}, 5).last - RangeOf({index, count}, 5).first;
      EXPECT_EQ(inputs.Count(), expected);
      const std::vector<std::string> part = Drain(inputs);
      EXPECT_EQ(static_cast<size_t>(std::count_if(
                    part.begin(), part.end(), [](const std::string& e) { return e[0] != '!'; })),
                expected);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, whole);
  }
  InputList piped({"@-"}, "");
  // The constructor accepts a list from standard input; it is Restrict that refuses to split it,
  // even for the first shard.
  EXPECT_THROW(piped.Restrict({0, 2}), InputListError);
}

}  // namespace
}  // namespace pairpot
