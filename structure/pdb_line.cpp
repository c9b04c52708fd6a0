// Number conversion of fixed-column PDB fields, without heap allocation.
#include "structure/pdb_line.h"

#include <cstdlib>

namespace pairpot {

namespace {

constexpr int maxFieldWidth = 16;

// Copies the field into `field` as a NUL-terminated string; blank when it reaches past the end.
void CopyField(const PdbLine& line, int first, int last, char (&field)[maxFieldWidth + 1]) {
  int width = last - first + 1;
  if (last > line.length) width = 0;
  std::memcpy(field, line.text + first - 1, width);
  field[width] = '\0';
}

}  // namespace

double PdbLine::Real(int first, int last) const {
  char field[maxFieldWidth + 1];
  CopyField(*this, first, last, field);
  return std::strtod(field, nullptr);
}

int PdbLine::Integer(int first, int last) const {
  char field[maxFieldWidth + 1];
  CopyField(*this, first, last, field);
  return std::atoi(field);
}

double PdbLine::RealFrom(int first) const {
  return first <= length ? std::strtod(text + first - 1, nullptr) : 0.0;
}

}  // namespace pairpot
