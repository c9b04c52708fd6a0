/*
 * Turns structure files and tables into strings that tests can compare or cut down, and makes gzip
 * data for them. Reading goes through zlib's gzFile layer, which passes plain files through
 * unchanged. The two cutters work line by line and end each kept line with a newline, even a last
 * line that had none. Gzip output goes either straight to a file or, through a deflate stream,
 * into a string that a test can join or alter first.
 */
#include "tests/support/cli_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

namespace pairpot::testing {

std::vector<std::vector<std::string>> TsvRows(const std::string& text, bool skipHeader) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    // A table's '#' lines (what made it) come before its header.
    if (line.starts_with("#")) continue;
    // The exchange clears the flag at the first line without '#', so at most one header is
    // dropped.
    if (std::exchange(first, false) && skipHeader) continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    // What follows the last tab is a field even when empty: "a\tb\t" gives "a", "b" and "".
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

std::string PdbText(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  EXPECT_NE(in, nullptr) << path;
  if (!in) return "";
  std::string text;
  char buffer[1 << 15];
  for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  gzclose(in);
  return text;
}

std::string FirstModels(const std::string& text, int models) {
  std::istringstream lines(text);
  std::string line, kept;
  int ended = 0;
  while (ended < models && std::getline(lines, line)) {
    kept += line + "\n";
    if (line.rfind("ENDMDL", 0) == 0) ++ended;
  }
  return kept;
}

std::string KeepChains(const std::string& text, const std::string& chains) {
  std::istringstream lines(text);
  std::string line, kept;
  while (std::getline(lines, line)) {
    const bool atom = line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0;
    if (atom && line.size() > 21 && chains.find(line[21]) != std::string::npos) kept += line + "\n";
  }
  return kept + "END\n";
}

void WriteGzip(const std::string& path, const std::string& text) {
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
            static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(out), Z_OK);
}

std::string GzipMember(const std::string& text) {
  // Adding 16 to the window bits asks zlib for a gzip header and trailer instead of its own.
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // With room for deflateBound bytes, one deflate call with Z_FINISH completes the member.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace pairpot::testing
