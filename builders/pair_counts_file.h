// The pair-counts file: the counts of one part of a training set (one cluster task), saved so
// that counts of many parts add up to the counts of the whole set, and a potential made from
// them is the one a single run over the whole set makes, byte for byte.
//
// Layout: text lines "key value" (format name and version, every build option, the totals, the
// table shape; doubles as exact hexadecimal floating point), a "data" line, the table as one
// unsigned LEB128 number per count ([class][a][b][bin] order, so the zeros of a small part cost
// a byte each), and last the 32-byte SHA-256 of everything before it, which catches a file cut
// short or damaged on its way between machines.
#pragma once

#include <cstdio>
#include <string>

#include "builders/builder.h"

namespace pairpot {

constexpr int pairCountsFormatVersion = 1;

std::string PairCountsBytes(const PairCounts& counts);

// Throws std::runtime_error starting with `path` when the bytes are not a counts file of this
// version: damaged (checksum), cut short, another version, or options that cannot be built.
PairCounts PairCountsFromBytes(const std::string& bytes, const std::string& path);
PairCounts ReadPairCounts(const std::string& path);

// Adds `part` (read from partPath) to `total`. Throws std::runtime_error naming partPath and the
// first build option that differs: counts made under other options do not add up to anything.
void MergePairCounts(PairCounts& total, const PairCounts& part, const std::string& partPath);

}  // namespace pairpot
