#include "batch/shard_merge.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pairpot {
namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::runtime_error ShardError(const std::string& path, const std::string& what) {
  return std::runtime_error("shard output " + path + ": " + what);
}

// The first line, newline included; empty at the end of the file.
std::string ReadLine(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line;
}

}  // namespace

void MergeShardOutputs(const std::vector<std::string>& shards, bool header, std::FILE* out) {
  std::string firstHeader;
  std::vector<char> buffer(1 << 16);
  for (size_t s = 0; s < shards.size(); ++s) {
    const std::string& path = shards[s];
    errno = 0;
    const FilePointer in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) throw ShardError(path, std::strerror(errno ? errno : ENOENT));
    // What was copied last: a shard whose last byte is not a newline was cut short.
    char last = '\n';
    if (header) {
      // The provenance comments ahead of the header belong to it: shards of one run made them
      // with the same pairpot and score.
      std::string line = ReadLine(in.get());
      while (line.starts_with("#")) {
        const std::string next = ReadLine(in.get());
        if (next.empty()) break;
        line += next;
        if (!next.starts_with("#")) break;
      }
      if (line.empty() && !std::ferror(in.get()))
        throw ShardError(path, "empty: every finished shard starts with the header line");
      if (s == 0) {
        firstHeader = line;
        std::fwrite(line.data(), 1, line.size(), out);
      } else if (line != firstHeader) {
        throw ShardError(
            path, "its header differs from that of " + shards[0] +
                      " (or its '#' lines name another pairpot or score): shards of different runs?");
      }
      if (!line.empty()) last = line.back();
    }
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
      std::fwrite(buffer.data(), 1, got, out);
      last = buffer[got - 1];
    }
    if (std::ferror(in.get())) throw ShardError(path, "read error");
    if (last != '\n') throw ShardError(path, "does not end with a newline: cut short");
  }
}

}  // namespace pairpot
