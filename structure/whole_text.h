// A structure file read whole into memory, gzip or plain, for the reader's fast path.
#pragma once

#include <cstddef>
#include <vector>

namespace pairpot {

// Above this many decompressed bytes a file is left to the streaming reader, so that a small
// compressed file cannot make the fast path hold gigabytes.
constexpr size_t wholeTextLimit = size_t(512) << 20;

// Replaces `text` with the decompressed bytes of `path` (gzip members one after another, as the
// streaming reader reads them, anything after the last member ignored; a file that is not gzip
// as it is). Returns false when the file cannot be read this way: it cannot be opened or read,
// a gzip member is damaged or cut short, or it is larger than wholeTextLimit. The caller then
// reads it as a stream, which reports such files in its own way. The buffer keeps its capacity,
// so a worker reading many files allocates once.
bool ReadWholeText(const char* path, std::vector<char>& text);

}  // namespace pairpot
