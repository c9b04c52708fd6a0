// Joining the outputs of the shards of one run into the output the run would have written on
// one machine: shards are contiguous blocks of the input list, so their rows, in shard order,
// are the rows in input order.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace pairpot {

// Writes the shards' outputs (given in shard order) to `out`: with `header`, every table shard
// starts with its '#' provenance comments (if any) and a header line, the same in all of them;
// they are written once.
// JSON Lines shards (each line an object) have no header and are joined as they are. Every shard
// is checked before anything is written: throws ShardRefused naming the shard that cannot
// be read, is empty (with `header`), does not end with a newline (cut short), is of another
// format than the others or has a different header; and, when the shards' heads say which of how
// many they are ("# shard\tI/N", a line left out of the output), naming the shards not given or
// given twice or out of order. A read error while copying throws std::runtime_error.
// Returns how many of the rows written report a failed input (a status other than "ok"), so the
// merge can end as one run of the same inputs would: the status column named by the header, the
// one before the last (message) column of a score row without a header, or a row object's
// "status"; rows of other tables are not judged.
// A shard refused before anything was written.
class ShardRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

size_t MergeShardOutputs(const std::vector<std::string>& shards, bool header, std::FILE* out);

}  // namespace pairpot
