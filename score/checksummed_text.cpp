/*
 * Frames text with a closing SHA-256 line and parses such text line by line. A reader splits the
 * whole text with SplitChecksum and walks the body through TextFields, whose line counter feeds
 * the error messages. SplitChecksum does not compare the checksum, so calling Intact is left to
 * the caller. Writing appends the line with WithChecksum and sends the result through OutputFile.
 */
#include "score/checksummed_text.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "score/digest.h"
#include "structure/output_file.h"

namespace pairpot {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ChecksummedText::Intact() const { return Sha256Hex(body) == recorded; }

ChecksummedText SplitChecksum(const std::string& text, const std::string& path,
                              const std::string& what) {
  // The last match is taken, so an earlier "sha256 " inside the body does not end it. It must also
  // open a line.
  const size_t sumAt = text.rfind("sha256 ");
  if (sumAt == std::string::npos || (sumAt > 0 && text[sumAt - 1] != '\n'))
    throw std::runtime_error(path + ": no checksum line; not " + what);
  ChecksummedText split{text.substr(0, sumAt), text.substr(sumAt + 7)};
  // Line endings must go, because Intact compares this with bare hex digits.
  while (!split.recorded.empty() &&
         (split.recorded.back() == '\n' || split.recorded.back() == '\r'))
    split.recorded.pop_back();
  return split;
}

std::string WithChecksum(const std::string& body) {
  return body + "sha256 " + Sha256Hex(body) + '\n';
}

void WriteChecksummedText(const std::string& path, const std::string& body) {
  const std::string text = WithChecksum(body);
  OutputFile output(path);
  if (std::fwrite(text.data(), 1, text.size(), output.stream()) != text.size())
    throw std::runtime_error(path + ": write failed");
  // Reached only after every byte was accepted; a short write throws before it.
  output.Commit();
}

std::runtime_error TextFields::Wrong(const std::string& what) const {
  return std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + what);
}

std::string TextFields::Field(const char* key) {
  std::string line;
  if (!NextLine(line)) throw Wrong(std::string("missing \"") + key + "\" line");
  const std::string prefix = std::string(key) + " ";
  if (line.rfind(prefix, 0) != 0) throw Wrong(std::string("expected \"") + key + "\"");
  return line.substr(prefix.size());
}

bool TextFields::NextLine(std::string& line) {
  ++lineNumber;
  return static_cast<bool>(std::getline(lines, line));
}

long long TextFields::Integer(const std::string& text) const {
  size_t used = 0;
  long long value = 0;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stoll stops at the first character it cannot use: "12x" gives used 2 against size 3 and is
  // refused. Empty or overflowing text throws and arrives here with used 0.
  if (used == 0 || used != text.size()) throw Wrong("\"" + text + "\" is not an integer");
  return value;
}

long long TextFields::IntegerIn(const std::string& text, long long min, long long max) const {
  const long long value = Integer(text);
  if (value < min || value > max)
    throw Wrong("\"" + text + "\" is out of range (" + std::to_string(min) + " to " +
                std::to_string(max) + ")");
  return value;
}

bool TextFields::ParseReal(const std::string& text, double& value) {
  size_t used = 0;
  value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  return used != 0 && used == text.size();
}

double TextFields::Real(const std::string& text) const {
  double value = 0;
  if (!ParseReal(text, value)) throw Wrong("\"" + text + "\" is not a number");
  return value;
}

}  // namespace pairpot
