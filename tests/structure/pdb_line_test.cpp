// PdbLine::Real must give exactly what strtod gives for the field's text, fast path or not.
#include "structure/pdb_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using pairpot::PdbLine;

// Bit for bit, so that -0.0 and 0.0 differ and NaN equals NaN.
void ExpectSameAsStrtod(const std::string& field) {
  const PdbLine line(field.c_str(), static_cast<int>(field.size()));
  const double got = line.Real(1, static_cast<int>(field.size()));
  const double expected = std::strtod(field.c_str(), nullptr);
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
      << "field \"" << field << "\": " << got << " instead of " << expected;
}

TEST(PdbLineReal, UnusualFieldsReadAsStrtodReadsThem) {
  const char* fields[] = {
      "  27.340",         " -12.345",           "  -0.000", "   0.000", "     12.", "     .5 ",
      "    -.5 ",         "    +1.5",           "99999999", "-9999.99", "        ", "       -",
      "       .",         "   1.5e3",           "   1E-02", "     nan", "    -inf", "********",
      "\t  1.250",        "  1.5abc",           "  12.3-4", "  1 2.34", "  0x1p3 ", "1.25\n   ",
      "1234567890123456", "0.1234567890123456", "  0.1\r  "};
  for (const char* field : fields) {
    SCOPED_TRACE(field);
    ExpectSameAsStrtod(field);
  }
}

TEST(PdbLineReal, EveryCoordinateAndBFactorTextReadsAsStrtodReadsIt) {
  char field[32];
  // Coordinates: three decimals in 8 columns over the whole range the format can hold.
  for (long i = -9999999; i <= 99999999; i += 997) {
    std::snprintf(field, sizeof field, "%8.3f", i / 1000.0);
    ExpectSameAsStrtod(field);
  }
  // B-factors and occupancies: two decimals in 6 columns.
  for (long i = -99999; i <= 999999; i += 7) {
    std::snprintf(field, sizeof field, "%6.2f", i / 100.0);
    ExpectSameAsStrtod(field);
  }
}

}  // namespace
