// Number conversion of fixed-column PDB fields, without heap allocation.
#include "structure/pdb_line.h"

#include <cstdint>
#include <cstdlib>

namespace pairpot {

namespace {

// A field lies within one line, and a read line holds at most 255 characters.
using FieldText = char[pdbLineBufferSize];

// Copies the field into `field` as a NUL-terminated string; blank when it reaches past the end.
void CopyField(const PdbLine& line, int first, int last, FieldText& field) {
  int width = last - first + 1;
  if (last > line.length) width = 0;
  std::memcpy(field, line.text + first - 1, width);
  field[width] = '\0';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Up to 15 digits fit a double exactly, and so does 10^k for k <= 15: one correctly rounded
// division then gives the double nearest the decimal, which is what strtod returns.
constexpr int maxExactDigits = 15;
constexpr double exactPowersOfTen[maxExactDigits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// strtod is exact but slow: on 4JSV (22,000 atoms) it took as long as inflating the file. This
// takes the plain decimals a PDB file holds ("  -12.345") and declines anything else
// (exponents, nan, tabs, trailing text), which then goes to strtod.
bool ParsePlainDecimal(const char* text, double& value) {
  const char* p = text;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int fractionDigits = 0;
  for (; IsDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + (*p - '0');
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p, ++digits, ++fractionDigits) mantissa = mantissa * 10 + (*p - '0');
  }
  if (digits == 0 || digits > maxExactDigits) return false;
  for (; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\r') return false;
  }
  const double magnitude = static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

double PdbLine::Real(int first, int last) const {
  FieldText field;
  CopyField(*this, first, last, field);
  double value;
  return ParsePlainDecimal(field, value) ? value : std::strtod(field, nullptr);
}

int PdbLine::Integer(int first, int last) const {
  FieldText field;
  CopyField(*this, first, last, field);
  return std::atoi(field);
}

double PdbLine::RealFrom(int first) const {
  return first <= length ? std::strtod(text + first - 1, nullptr) : 0.0;
}

}  // namespace pairpot
