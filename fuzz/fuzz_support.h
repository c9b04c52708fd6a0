// What the harnesses share: a scratch file per process and a small fixed structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pairpot::fuzz {

// A path in a directory of this process's own, removed at exit; `suffix` chooses the name's
// ending (".gz" matters to nothing, but keeps the files recognisable when a run is inspected).
std::string ScratchPath(const char* suffix);

// Replaces the file's content with the bytes, as given or gzip-compressed.
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);
void WriteGzip(const std::string& path, const uint8_t* data, size_t size);

// Sends standard output to /dev/null: the code under test reports there, and a run prints
// millions of lines otherwise.
void SilenceStandardOutput();

}  // namespace pairpot::fuzz
