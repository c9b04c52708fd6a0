// Joining the outputs of the shards of one run into the output the run would have written on
// one machine: shards are contiguous blocks of the input list, so their rows, in shard order,
// are the rows in input order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pairpot {

// Writes the shards' outputs (given in shard order) to `out`: with `header`, the first line of
// every table shard is a header, and it must be the same line in all of them; it is written once.
// JSON Lines shards (each line an object) have no header and are joined as they are. Every shard
// is checked before anything is written: throws std::runtime_error naming the shard that cannot
// be read, is empty (with `header`), does not end with a newline (cut short), is of another
// format than the others or has a different header.
void MergeShardOutputs(const std::vector<std::string>& shards, bool header, std::FILE* out);

}  // namespace pairpot
