// The text files pairpot writes for its terms and counts: "key value" lines, then tables, then a
// closing "sha256 <hex of everything before>" line. Reading and writing them lives here so every
// such file is checked and reported alike.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace pairpot {

// The whole file; throws std::runtime_error "PATH: cannot be opened".
std::string ReadTextFile(const std::string& path);

// The text before the checksum line and the checksum that line records.
struct ChecksummedText {
  std::string body;
  std::string recorded;
  bool Intact() const;  // the recorded checksum is that of the body
};
// Throws std::runtime_error "PATH: no checksum line; not WHAT" when the text has none.
ChecksummedText SplitChecksum(const std::string& text, const std::string& path,
                              const std::string& what);

// body followed by its checksum line.
std::string WithChecksum(const std::string& body);
// Writes body and its checksum line to `path` through OutputFile (structure/output_file.h): a
// reader never sees half a file, and "-", devices and links are written as every output is.
// Throws std::runtime_error naming the file (OutputCreationError when it cannot be created).
void WriteChecksummedText(const std::string& path, const std::string& body);

// A body read line by line; every error names the file and the line.
class TextFields {
 public:
  TextFields(const std::string& body, const std::string& path) : lines(body), path(path) {}
  std::runtime_error Wrong(const std::string& what) const;
  // The next line, which must be "KEY value": the value.
  std::string Field(const char* key);
  // The next line; false at the end.
  bool NextLine(std::string& line);
  long long Integer(const std::string& text) const;  // the whole text, or Wrong
  // The whole text as an integer within [min, max], or Wrong naming the range: a field stored in
  // an int must not wrap around.
  long long IntegerIn(const std::string& text, long long min, long long max) const;
  double Real(const std::string& text) const;        // the whole text, or Wrong
  // The whole text as a number; false when it is not one (nothing, or something after it).
  static bool ParseReal(const std::string& text, double& value);

 private:
  std::istringstream lines;
  std::string path;
  int lineNumber = 0;
};

}  // namespace pairpot
