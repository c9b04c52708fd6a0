// PdbLine's conversions must give exactly what the C library gives for the field's text, whichever
// path a field takes.
#include "structure/pdb_line.h"

#include <gtest/gtest.h>

#include <cmath>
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

// What a field converts to by the C library alone: the field copied out (blank when it reaches
// past the line's end), strtod and atoi on the copy, and the checked form's verdict from strtod's
// end pointer.
struct LibraryReading {
  double real;
  bool checked;
  int integer;
};
LibraryReading ReadByLibrary(const std::string& line, int first, int last) {
  std::string field;
  if (last <= static_cast<int>(line.size())) field = line.substr(first - 1, last - first + 1);
  const char* text = field.c_str();
  char* end = nullptr;
  LibraryReading reading{std::strtod(text, &end), end != text, std::atoi(text)};
  for (const char* q = end; reading.checked && *q; ++q)
    if (*q != ' ' && *q != '\n' && *q != '\r') reading.checked = false;
  reading.checked = reading.checked && std::isfinite(reading.real);
  return reading;
}

TEST(PdbLineFields, CoordinateAndNumberFieldsReadAsTheLibraryReadsThem) {
  // Fields of columns 31-38 (the x coordinate); the line is cut after the field unless the
  // case carries its own end.
  const char* fields[] = {
      "  27.340", " -12.345", "  -0.000", "   0.000", "-999.999", "9999.999", "-9999.99",
      "99999999", "12345678", "    -0.5", "     12.", "      5.", "     .5 ", "    -.5 ",
      "    +1.5", "   1.5e3", "   1E-02", "     nan", "    -inf", "********", "        ",
      "       -", "       .", "      --", "   -.   ", "\t  1.250", "  1.5abc", "  12.3-4",
      "  1 2.34", "  0x1p3 ", "1.25\n   ", "  0.1\r  ", "0.12345678901234567"};
  const std::string before(30, ' ');
  for (const char* field : fields) {
    for (const std::string& after : {std::string(), std::string("\n"), std::string("  1.00")}) {
      const std::string text = before + field + after;
      SCOPED_TRACE("field \"" + std::string(field) + "\" followed by \"" + after + "\"");
      const int last = static_cast<int>(before.size() + std::strlen(field));
      const PdbLine line(text.c_str(), static_cast<int>(text.size()));
      const LibraryReading expected = ReadByLibrary(text, 31, last);
      const double real = line.Real(31, last);
      EXPECT_EQ(std::memcmp(&real, &expected.real, sizeof real), 0) << real;
      double checked = 0.0;
      EXPECT_EQ(line.RealChecked(31, last, checked), expected.checked);
      if (expected.checked) {
        EXPECT_EQ(std::memcmp(&checked, &expected.real, sizeof real), 0);
      }
      EXPECT_EQ(line.Integer(31, last), expected.integer);
    }
  }
  // A field reaching past the line's end is blank, however much of it the line holds.
  const PdbLine cut("ATOM      1  N   MET A   1      27.34", 37);
  double value = 1.0;
  EXPECT_FALSE(cut.RealChecked(31, 38, value));
  EXPECT_EQ(cut.Real(31, 38), 0.0);
  EXPECT_EQ(cut.Integer(31, 38), 0);
}

TEST(PdbLineFields, ResidueNumbersReadAsAtoiReadsThem) {
  const char* fields[] = {"   1", "-999", "9999", "  -0", "  +7", "    ", "  1A", " 1 2", "\t 12",
                          "\v 12", " -+1", "   -", "0012", "12\n "};
  const std::string before(22, ' ');
  for (const char* field : fields) {
    SCOPED_TRACE(field);
    const std::string text = before + field + "    ";
    const PdbLine line(text.c_str(), static_cast<int>(text.size()));
    EXPECT_EQ(line.Integer(23, 26), ReadByLibrary(text, 23, 26).integer);
  }
}

TEST(PdbLineFields, RestOfTheLineStopsAtItsEnd) {
  // The line is a view into longer text: the conversion must not run on into what follows.
  const std::string text = "REMARK   2 RESOLUTION.  \n2.5 ANGSTROMS\n";
  const PdbLine line(text.c_str(), 25);
  EXPECT_EQ(line.RealFrom(24), 0.0);
  const std::string resolution = "REMARK   2 RESOLUTION. 2.10 ANGSTROMS.\nX";
  EXPECT_EQ(PdbLine(resolution.c_str(), 39).RealFrom(24), 2.1);
  EXPECT_EQ(PdbLine(resolution.c_str(), 39).RealFrom(40), 0.0);
}

}  // namespace
