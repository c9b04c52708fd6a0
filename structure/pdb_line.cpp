// Number conversion of fixed-column PDB fields, without heap allocation.
#include "structure/pdb_line.h"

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

}  // namespace

double PdbLine::Real(int first, int last) const {
  FieldText field;
  const int width = CopyField(*this, first, last, field);
  double value;
  return ParseNumber(field, width, value) ? value : std::strtod(field, nullptr);
}

bool PdbLine::RealChecked(int first, int last, double& value) const {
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
  FieldText field;
  CopyField(*this, first, last, field);
  return std::atoi(field);
}

double PdbLine::RealFrom(int first) const {
  return first <= length ? std::strtod(text + first - 1, nullptr) : 0.0;
}

}  // namespace pairpot
