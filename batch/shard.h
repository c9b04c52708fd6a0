// Splitting an input list into N shards for a cluster job array: the I-th shard is a contiguous
// block of the list, fixed by the list and N alone, so a rerun of one failed task reads exactly
// what the first run read, and concatenating the shards' outputs in shard order gives the input
// order back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pairpot {

struct Shard {
  size_t index = 0;  // 0-based, below count
  size_t count = 1;
};

// Reads an environment variable; null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// "I/N" with 0 <= I < N, or "slurm": I and N from the array task that runs this process
// (SLURM_ARRAY_TASK_ID counted from SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP,
// N = SLURM_ARRAY_TASK_COUNT). "slurm" is right only for an array that spans every shard; a
// rerun of some tasks of a larger array must name its shards explicitly. Throws
// std::invalid_argument saying what is wrong.
Shard ParseShard(const std::string& text, const EnvironmentLookup& environment);
Shard ParseShard(const std::string& text);  // from this process's environment

// What a shard's table output says of it among its provenance comments, without the "# ":
// "shard\tI/N". A merge reads it to tell a shard left out, given twice or out of order.
std::string ShardRecord(const Shard& shard);

// The half-open range [first, last) of an n-element list that the shard covers. Shards differ
// in size by at most one (the first n % N shards hold the extra element); when N > n the last
// shards are empty.
struct ShardRange {
  size_t first = 0;
  size_t last = 0;
};
ShardRange RangeOf(const Shard& shard, size_t n);

template <class T>
std::vector<T> SelectShard(const std::vector<T>& items, const Shard& shard) {
  const ShardRange range = RangeOf(shard, items.size());
  return std::vector<T>(items.begin() + range.first, items.begin() + range.last);
}

}  // namespace pairpot
