// Fixed-column fields of one PDB text line; a field reaching past the line's end reads as blank.
#pragma once

#include <cstring>
#include <string_view>

namespace pairpot {

// One read returns at most 255 characters; a longer line goes on in the next read.
constexpr int pdbLineBufferSize = 256;

// Borrows the text of one line as read (at most 255 characters, line end included); columns
// count from 1.
class PdbLine {
 public:
  // The line ends at its first NUL, so a NUL byte inside a line ends it.
  explicit PdbLine(const char* text) : text(text), length(static_cast<int>(std::strlen(text))) {}
  PdbLine(const char* text, int length) : text(text), length(length) {}

  const char* text;
  int length;

  char Column(int column) const { return column <= length ? text[column - 1] : ' '; }

  // True when the columns from `first` on hold `expected`; columns past the end count as blanks.
  bool ColumnsEqual(int first, std::string_view expected) const {
    for (size_t k = 0; k < expected.size(); ++k) {
      if (Column(first + static_cast<int>(k)) != expected[k]) return false;
    }
    return true;
  }
  bool StartsWith(std::string_view expected) const { return ColumnsEqual(1, expected); }

  // Columns first..last converted as strtod converts their text; 0.0 when blank.
  double Real(int first, int last) const;
  // The same value, and whether the field holds one finite number and nothing else: false for a
  // blank field, an overflow marker such as "********", "nan", "inf" or trailing text.
  bool RealChecked(int first, int last, double& value) const;
  // Columns first..last converted as atoi converts their text; 0 when blank.
  int Integer(int first, int last) const;
  // strtod of everything from column `first` to the line's end (full precision, blanks skipped).
  double RealFrom(int first) const;
};

}  // namespace pairpot
