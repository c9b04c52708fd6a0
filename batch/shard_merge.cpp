#include "batch/shard_merge.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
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

// The provenance comments ahead of a table's header belong to it (shards of one run made them
// with the same pairpot and score): the '#' lines at the top and the line after them.
std::string ReadHead(std::FILE* in) {
  std::string head;
  for (std::string line; !(line = ReadLine(in)).empty();) {
    head += line;
    if (!line.starts_with("#")) break;
  }
  return head;
}

// What one shard holds, told from its head (ReadHead) and its last byte.
struct ShardShape {
  std::string firstLine;
  bool jsonLines = false;  // every line an object: no header to compare
  bool empty = true;
  bool complete = true;  // ends with a newline
};

ShardShape ShapeOf(const std::string& path) {
  const FilePointer in = Open(path);
  ShardShape shape;
  shape.firstLine = ReadHead(in.get());
  if (std::ferror(in.get())) throw ShardError(path, "read error");
  shape.empty = shape.firstLine.empty();
  shape.jsonLines = !shape.empty && shape.firstLine[0] == '{';
  if (!shape.empty) {
    if (std::fseek(in.get(), -1, SEEK_END) != 0) throw ShardError(path, std::strerror(errno));
    shape.complete = std::fgetc(in.get()) == '\n';
  }
  return shape;
}

// Fields of a table line (its newline left out).
std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  const size_t end = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
  while (true) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string::npos || tab >= end) {
      fields.push_back(line.substr(start, end - start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// A score row has seven fixed columns, one per term, then status and message.
constexpr size_t scoreRowMinimumFields = 9;

// Tells the failed rows of a shard apart, line by line, as they are copied.
class FailedRowCounter {
 public:
  FailedRowCounter(bool jsonLines, bool header, const std::string& headerLine)
      : jsonLines(jsonLines), header(header) {
    if (jsonLines || !header) return;
    const std::vector<std::string> columns = TabFields(headerLine);
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c] == "status") statusColumn = static_cast<long>(c);
  }

  void Take(const char* bytes, size_t size) {
    for (size_t k = 0; k < size; ++k) {
      line.push_back(bytes[k]);
      if (bytes[k] == '\n') {
        Judge();
        line.clear();
      }
    }
  }

  size_t Failed() const { return failed; }

 private:
  bool jsonLines;
  bool header;
  long statusColumn = -1;
  std::string line;
  size_t failed = 0;

  void Judge() {
    if (jsonLines) {
      const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
      if (row.is_object() && row.contains("status") && row["status"].is_string() &&
          row["status"] != "ok")
        ++failed;
      return;
    }
    const std::vector<std::string> fields = TabFields(line);
    std::string status;
    if (header && statusColumn >= 0 && static_cast<size_t>(statusColumn) < fields.size())
      status = fields[statusColumn];
    else if (!header && fields.size() >= scoreRowMinimumFields)
      status = fields[fields.size() - 2];
    else
      return;
    if (status != "ok") ++failed;
  }
};

std::string FormatName(bool jsonLines) {
  return jsonLines ? "JSON Lines" : "a table (TSV)";
}

}  // namespace

size_t MergeShardOutputs(const std::vector<std::string>& shards, bool header, std::FILE* out) {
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
                                 " (or its '#' lines name another pairpot or score): shards of "
                                 "different runs, or of a run with --no-header (merge those with "
                                 "--no-header)?");
    }
  }

  std::vector<char> buffer(1 << 16);
  bool headerWritten = false;
  size_t failed = 0;
  for (size_t s = 0; s < shards.size(); ++s) {
    if (shapes[s].empty) continue;
    const std::string& path = shards[s];
    const FilePointer in = Open(path);
    std::string headerLine;
    if (header && !shapes[s].jsonLines) {
      const std::string head = ReadHead(in.get());
      if (!headerWritten) std::fwrite(head.data(), 1, head.size(), out);
      headerWritten = true;
      const size_t lastLine = head.rfind('\n', head.size() - 2);
      headerLine = lastLine == std::string::npos ? head : head.substr(lastLine + 1);
    }
    FailedRowCounter counter(shapes[s].jsonLines, header, headerLine);
    char last = '\n';
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
      std::fwrite(buffer.data(), 1, got, out);
      counter.Take(buffer.data(), got);
      last = buffer[got - 1];
    }
    failed += counter.Failed();
    if (std::ferror(in.get())) throw ShardError(path, "read error");
    // Checked above; a shard still being written to would show here.
    if (last != '\n') throw ShardError(path, "does not end with a newline: cut short");
  }
  return failed;
}

}  // namespace pairpot
