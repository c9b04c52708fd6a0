// Number conversion of fixed-column PDB fields, without heap allocation.
#include "structure/pdb_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace pairpot {

namespace {

// A field lies within one line, and a read line holds at most 255 characters.
using FieldText = char[pdbLineBufferSize];

// Copies the field into `field` as a NUL-terminated string; blank when it reaches past the end.
// Returns its length.
int CopyField(const PdbLine& line, int first, int last, FieldText& field) {
  int width = last - first + 1;
  if (last > line.length) width = 0;
  std::memcpy(field, line.text + first - 1, width);
  field[width] = '\0';
  return width;
}

// strtod is exact but slow: on 4JSV (22,000 atoms) it took as long as inflating the file.
// std::from_chars rounds the same way and is several times faster; it takes the plain numbers a
// PDB file holds ("  -12.345") and declines what it does not know (a leading '+', hex, trailing
// text), which then goes to strtod.
bool ParseNumber(const char* text, int length, double& value) {
  const char* p = text;
  const char* end = text + length;
  while (p != end && *p == ' ') ++p;
  const auto [rest, error] = std::from_chars(p, end, value);
  if (error != std::errc() || rest == p) return false;
  for (const char* q = rest; q != end; ++q)
    if (*q != ' ' && *q != '\n' && *q != '\r') return false;
  return true;
}

// Plain decimals ("  -12.345", "5.", "-0.000"), read in place: the digits form an exact integer
// below 2^53 and the divisor is an exact power of ten, so the one division rounds the exact
// quotient to nearest, which is the correctly rounded value from_chars and strtod give too (bit
// for bit, -0.0 included). Anything else (a '+', an exponent, no leading digit, too many digits,
// stray text) is declined and goes the general way.
bool ParsePlainDecimal(const char* p, const char* end, double& value) {
  static constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr int maxDigits = 15;  // 10^15 < 2^53: every such integer is exact in a double
  while (p != end && *p == ' ') ++p;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (p == end || static_cast<unsigned>(*p - '0') > 9) return false;
  unsigned long long digits = 0;
  int count = 0, decimals = 0;
  for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++count)
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (p != end && *p == '.') {
    for (++p; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++count, ++decimals)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  if (count > maxDigits) return false;
  for (; p != end; ++p)
    if (*p != ' ' && *p != '\n' && *p != '\r') return false;
  const double magnitude = static_cast<double>(digits) / powersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

double PdbLine::Real(int first, int last) const {
  double value;
  if (first >= 1 && first <= last && last <= length &&
      ParsePlainDecimal(text + first - 1, text + last, value))
    return value;
  FieldText field;
  const int width = CopyField(*this, first, last, field);
  return ParseNumber(field, width, value) ? value : std::strtod(field, nullptr);
}

bool PdbLine::RealChecked(int first, int last, double& value) const {
  // A plain decimal is finite.
  if (first >= 1 && first <= last && last <= length &&
      ParsePlainDecimal(text + first - 1, text + last, value))
    return true;
  FieldText field;
  const int width = CopyField(*this, first, last, field);
  if (ParseNumber(field, width, value)) return std::isfinite(value);
  char* end = nullptr;
  value = std::strtod(field, &end);
  if (end == field) return false;
  for (const char* q = end; *q; ++q)
    if (*q != ' ' && *q != '\n' && *q != '\r') return false;
  return std::isfinite(value);
}

int PdbLine::Integer(int first, int last) const {
  // A short field within the line, blanks then an optional sign and digits, read in place: atoi's
  // answer, as no nine digits overflow. Other white space before the number goes to atoi itself.
  if (first >= 1 && first <= last && last <= length && last - first < 9) {
    const char* p = text + first - 1;
    const char* end = text + last;
    while (p != end && *p == ' ') ++p;
    if (p == end || (*p != '\t' && *p != '\n' && *p != '\v' && *p != '\f' && *p != '\r')) {
      const bool negative = p != end && *p == '-';
      if (p != end && (*p == '-' || *p == '+')) ++p;
      int value = 0;
      for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p) value = value * 10 + (*p - '0');
      return negative ? -value : value;
    }
  }
  FieldText field;
  CopyField(*this, first, last, field);
  return std::atoi(field);
}

double PdbLine::RealFrom(int first) const {
  if (first > length) return 0.0;
  // Copied, so that the conversion stops at the line's end even when the text goes on after it.
  FieldText rest;
  const int width = std::min(length - first + 1, pdbLineBufferSize - 1);
  std::memcpy(rest, text + first - 1, width);
  rest[width] = '\0';
  return std::strtod(rest, nullptr);
}

}  // namespace pairpot
