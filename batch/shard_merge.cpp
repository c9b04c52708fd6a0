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

FilePointer Open(const std::string& path) {
  errno = 0;
  FilePointer in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) throw ShardError(path, std::strerror(errno ? errno : ENOENT));
  return in;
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

// What one shard holds, told from its first line and its last byte.
struct ShardShape {
  std::string firstLine;
  bool jsonLines = false;  // every line an object: no header to compare
  bool empty = true;
  bool complete = true;  // ends with a newline
};

ShardShape ShapeOf(const std::string& path) {
  const FilePointer in = Open(path);
  ShardShape shape;
  shape.firstLine = ReadLine(in.get());
  if (std::ferror(in.get())) throw ShardError(path, "read error");
  shape.empty = shape.firstLine.empty();
  shape.jsonLines = !shape.empty && shape.firstLine[0] == '{';
  if (!shape.empty) {
    if (std::fseek(in.get(), -1, SEEK_END) != 0) throw ShardError(path, std::strerror(errno));
    shape.complete = std::fgetc(in.get()) == '\n';
  }
  return shape;
}

std::string FormatName(bool jsonLines) {
  return jsonLines ? "JSON Lines" : "a table (TSV)";
}

}  // namespace

void MergeShardOutputs(const std::vector<std::string>& shards, bool header, std::FILE* out) {
  // Every shard is checked before a byte is written, so a merge that fails leaves no partial
  // output behind, even on standard output.
  std::vector<ShardShape> shapes;
  shapes.reserve(shards.size());
  const ShardShape* first = nullptr;  // the first shard with rows: what the others must match
  size_t firstIndex = 0;
  for (size_t s = 0; s < shards.size(); ++s) {
    const std::string& path = shards[s];
    shapes.push_back(ShapeOf(path));
    const ShardShape& shape = shapes.back();
    if (shape.empty) {
      if (header) throw ShardError(path, "empty: every finished shard starts with the header line");
      continue;
    }
    if (!shape.complete) throw ShardError(path, "does not end with a newline: cut short");
    if (!first) {
      first = &shape;
      firstIndex = s;
      continue;
    }
    if (shape.jsonLines != first->jsonLines) {
      throw ShardError(path, "is " + FormatName(shape.jsonLines) + " but " + shards[firstIndex] +
                                 " is " + FormatName(first->jsonLines) +
                                 ": shards of different runs?");
    }
    // JSON Lines have no header: their first lines are rows, which differ.
    if (header && !shape.jsonLines && shape.firstLine != first->firstLine) {
      throw ShardError(path, "its header differs from that of " + shards[firstIndex] +
                                 ": shards of different runs, or of a run with --no-header "
                                 "(merge those with --no-header)?");
    }
  }

  std::vector<char> buffer(1 << 16);
  bool headerWritten = false;
  for (size_t s = 0; s < shards.size(); ++s) {
    if (shapes[s].empty) continue;
    const std::string& path = shards[s];
    const FilePointer in = Open(path);
    if (header && !shapes[s].jsonLines) {
      const std::string line = ReadLine(in.get());
      if (!headerWritten) std::fwrite(line.data(), 1, line.size(), out);
      headerWritten = true;
    }
    char last = '\n';
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
      std::fwrite(buffer.data(), 1, got, out);
      last = buffer[got - 1];
    }
    if (std::ferror(in.get())) throw ShardError(path, "read error");
    // Checked above; a shard still being written to would show here.
    if (last != '\n') throw ShardError(path, "does not end with a newline: cut short");
  }
}

}  // namespace pairpot
