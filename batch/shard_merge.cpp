#include "batch/shard_merge.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "batch/shard.h"

namespace pairpot {
namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::runtime_error ShardError(const std::string& path, const std::string& what) {
  return std::runtime_error("shard output " + path + ": " + what);
}

ShardRefused Refused(const std::string& path, const std::string& what) {
  return ShardRefused("shard output " + path + ": " + what);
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

// Takes the shard's record ("# shard\tI/N", ShardRecord) out of a table's head: a single run has
// no such line, and shards of one run differ in it alone. Shards written before the record was
// kept have none, and nothing can be checked of them.
std::optional<Shard> TakeShardRecord(std::string& head) {
  const std::string prefix = "# shard\t";
  for (size_t start = 0; start < head.size() && head[start] == '#';) {
    const size_t end = head.find('\n', start);
    if (end == std::string::npos) break;
    const std::string line = head.substr(start, end - start);
    if (line.starts_with(prefix)) {
      Shard shard;
      const std::string text = line.substr(prefix.size());
      const size_t slash = text.find('/');
      try {
        if (slash == std::string::npos) throw std::invalid_argument(text);
        shard.index = std::stoul(text.substr(0, slash));
        shard.count = std::stoul(text.substr(slash + 1));
      } catch (const std::exception&) {
        return std::nullopt;  // not a record of ours: left as a comment like any other
      }
      if (shard.count == 0 || shard.index >= shard.count || ShardRecord(shard) != line.substr(2))
        return std::nullopt;
      head.erase(start, end + 1 - start);
      return shard;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// What one shard holds, told from its head (ReadHead) and its last byte.
struct ShardShape {
  std::optional<Shard> shard;  // which of how many, when its head says so
  std::string firstLine;
  bool jsonLines = false;  // every line an object: no header to compare
  bool empty = true;
  bool complete = true;  // ends with a newline
};

ShardShape ShapeOf(const std::string& path) {
  FilePointer in(nullptr, std::fclose);
  try {
    in = Open(path);
  } catch (const std::runtime_error& e) {
    throw ShardRefused(e.what());
  }
  ShardShape shape;
  shape.firstLine = ReadHead(in.get());
  if (std::ferror(in.get())) throw Refused(path, "read error");
  if (!shape.firstLine.empty() && shape.firstLine[0] == '#')
    shape.shard = TakeShardRecord(shape.firstLine);
  shape.empty = shape.firstLine.empty();
  shape.jsonLines = !shape.empty && shape.firstLine[0] == '{';
  if (!shape.empty) {
    if (std::fseek(in.get(), -1, SEEK_END) != 0) throw Refused(path, std::strerror(errno));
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

// Shards that say which of how many they are must be all N of one run, each once, in shard order;
// shards that do not (older ones, JSON Lines, --no-header) are taken as given.
void CheckShardRecords(const std::vector<std::string>& shards,
                       const std::vector<ShardShape>& shapes) {
  size_t recordedAt = shards.size();  // the first shard with a record
  for (size_t s = 0; s < shards.size(); ++s)
    if (shapes[s].shard && recordedAt == shards.size()) recordedAt = s;
  if (recordedAt == shards.size()) return;
  const size_t count = shapes[recordedAt].shard->count;
  const auto name = [](const Shard& shard) {
    return "shard " + std::to_string(shard.index) + "/" + std::to_string(shard.count);
  };
  std::vector<bool> given(count, false);
  for (size_t s = 0; s < shards.size(); ++s) {
    if (shapes[s].empty) continue;
    const std::optional<Shard>& shard = shapes[s].shard;
    if (!shard)
      throw Refused(shards[s], "says not which shard it is, but " + shards[recordedAt] + " is " +
                                   name(*shapes[recordedAt].shard) + ": shards of different runs?");
    if (shard->count != count)
      throw Refused(shards[s], "is " + name(*shard) + " but " + shards[recordedAt] + " is " +
                                   name(*shapes[recordedAt].shard) + ": shards of different runs?");
    if (given[shard->index]) throw Refused(shards[s], "is " + name(*shard) + ", given twice");
    given[shard->index] = true;
  }
  std::string missing;
  size_t missingCount = 0;
  for (size_t index = 0; index < count; ++index)
    if (!given[index]) {
      if (++missingCount <= 10) missing += (missing.empty() ? "" : ", ") + std::to_string(index);
    }
  if (missingCount > 0)
    throw ShardRefused("shard" + std::string(missingCount == 1 ? " " : "s ") + missing +
                       (missingCount > 10 ? ", ..." : "") + " of " + std::to_string(count) +
                       " not given (" + std::to_string(count - missingCount) + " of " +
                       std::to_string(count) + " are): the merge would leave out their rows");
  for (size_t s = 0; s < shards.size(); ++s)
    if (shapes[s].shard && shapes[s].shard->index != s)
      throw Refused(shards[s], "is " + name(*shapes[s].shard) + " but is given as shard " +
                                   std::to_string(s) + " (from 0): give the shards in shard order");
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
      if (header) throw Refused(path, "empty: every finished shard starts with the header line");
      continue;
    }
    if (!shape.complete) throw Refused(path, "does not end with a newline: cut short");
    if (!first) {
      first = &shape;
      firstIndex = s;
      continue;
    }
    if (shape.jsonLines != first->jsonLines) {
      throw Refused(path, "is " + FormatName(shape.jsonLines) + " but " + shards[firstIndex] +
                              " is " + FormatName(first->jsonLines) +
                              ": shards of different runs?");
    }
    // JSON Lines have no header: their first lines are rows, which differ.
    if (header && !shape.jsonLines && shape.firstLine != first->firstLine) {
      throw Refused(path, "its header differs from that of " + shards[firstIndex] +
                              " (or its '#' lines name another pairpot or score): shards of "
                              "different runs, or of a run with --no-header (merge those with "
                              "--no-header)?");
    }
  }
  CheckShardRecords(shards, shapes);

  std::vector<char> buffer(1 << 16);
  bool headerWritten = false;
  size_t failed = 0;
  for (size_t s = 0; s < shards.size(); ++s) {
    if (shapes[s].empty) continue;
    const std::string& path = shards[s];
    const FilePointer in = Open(path);
    std::string headerLine;
    if (header && !shapes[s].jsonLines) {
      std::string head = ReadHead(in.get());
      TakeShardRecord(head);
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
