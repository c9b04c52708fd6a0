// Batch rows as text: term columns for combined scores, error rows without numbers, fields that
// cannot break a TSV line, and energies that read back bit for bit.
#include "batch/row_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using pairpot::ScoreRow;

// Runs the whole Begin, Write, End sequence over the given rows and returns what landed in memory,
// so tests can compare text without a file on disk.
std::string Written(pairpot::RowFormat format, const std::vector<ScoreRow>& rows) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  const auto writer = pairpot::MakeRowWriter(format, out, {"pair", "torsion"}, true);
  writer->Begin();
  for (const ScoreRow& row : rows) writer->Write(row);
  writer->End();
  // Closing the stream flushes it and brings buffer and size up to date, so the string has to be
  // built after this call and before the free.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::vector<ScoreRow> Rows() {
  ScoreRow ok;
  // A tab in a file name must not shift the columns, and a backslash must not read as the start
  // of an escape.
  ok.file = "a\tb\\t.pdb";
  ok.model = 2;
  ok.chains = "AB";
  ok.residues = 4;
  ok.atoms = 30;
  ok.energy = -0.1;
  ok.terms = {{"pair", -0.3}, {"torsion", 0.2}};
  // Has more than four decimals on purpose: TSV rounds it to 0.7124, while JSON must keep 0.71236.
  ok.quality = 0.71236;
  ScoreRow uncalibrated = ok;
  // A NaN quality on a row that scored well comes out as NA in TSV and null in JSON.
  uncalibrated.quality = std::nan("");
  return {ok, uncalibrated, pairpot::ErrorRow("c.pdb", "missing", "c.pdb: No such file or directory")};
}

TEST(RowWriter, TermColumnsFollowTheEnergiesInEveryFormat) {
  // Energy per residue is -0.1 / 4 = -0.025. The error row keeps all twelve columns, with nine
  // empty cells between file and status; its quality is empty, not NA.
  EXPECT_EQ(Written(pairpot::RowFormat::Tsv, Rows()),
            "file\tmodel\tchains\tresidues\tatoms\tenergy\tenergy_per_residue\tpair\ttorsion\t"
            "quality\tstatus\tmessage\n"
            "a\\tb\\\\t.pdb\t2\tAB\t4\t30\t-0.1\t-0.025\t-0.3\t0.2\t0.7124\tok\t\n"
            "a\\tb\\\\t.pdb\t2\tAB\t4\t30\t-0.1\t-0.025\t-0.3\t0.2\tNA\tok\t\n"
            "c.pdb\t\t\t\t\t\t\t\t\t\tmissing\tc.pdb: No such file or directory\n");
  for (auto format : {pairpot::RowFormat::Json, pairpot::RowFormat::JsonLines}) {
    std::string text = Written(format, Rows());
    if (format == pairpot::RowFormat::JsonLines) {
      std::string joined;
      // Takes only text that ends in a newline, so a last row without one would be dropped and the
      // size check below would fail.
      for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        joined += (joined.empty() ? "" : ",") + text.substr(at, end - at);
      text = "[" + joined + "]";
    }
    const nlohmann::json rows = nlohmann::json::parse(text);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["file"], "a\tb\\t.pdb");
    EXPECT_EQ(rows[0]["pair"], -0.3);
    EXPECT_EQ(rows[0]["torsion"], 0.2);
    EXPECT_EQ(rows[0]["quality"], 0.71236);
    EXPECT_TRUE(rows[1]["quality"].is_null());
    EXPECT_TRUE(rows[2]["torsion"].is_null());
    EXPECT_TRUE(rows[2]["quality"].is_null());
    EXPECT_TRUE(rows[2]["model"].is_null());
    EXPECT_EQ(rows[2]["status"], "missing");
  }
}

TEST(RowWriter, EnergiesReadBackExactly) {
  // Includes the smallest subnormal and the neighbour of -34.5 one step nearer zero, where a digit
  // too few would read back as another double.
  const double values[] = {
      -71195.80000000001,         0.1, 1.0 / 3, -1e-300, 4.9e-324, 123456789012345678.0,
      std::nextafter(-34.5, 0.0), 0.0};
  for (double value : values) {
    const std::string text = pairpot::ExactNumber(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
  EXPECT_EQ(pairpot::ExactNumber(-34.5), "-34.5");  // shortest, not 17 digits of noise
  // NaN is checked as text because it never compares equal to itself, which rules it out of the
  // loop above.
  EXPECT_EQ(pairpot::ExactNumber(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace
