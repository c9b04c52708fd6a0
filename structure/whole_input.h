// Whole inputs in memory: a file or standard input, uncompressed when it starts with gzip's magic
// bytes. For text that must be parsed at once (mmCIF) or cannot be read twice (a pipe).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "structure/structure_read.h"

namespace pairpot {

struct WholeInput {
  std::string text;  // uncompressed
  bool gzip = false;
  ReadReport::Failure failure = ReadReport::Failure::None;
  std::string failureText;
};

WholeInput ReadWholeFile(const std::string& path);
WholeInput ReadWholeStream(std::FILE* stream);

// Uncompresses one or more concatenated gzip members. As zlib's file interface does, bytes after
// the last member that do not start another one are ignored. False with zlib's reason when the
// stream is corrupt or cut short.
bool Gunzip(std::string_view bytes, std::string& text, std::string& error);

}  // namespace pairpot
