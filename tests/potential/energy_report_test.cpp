// The potential report: header lines, kind and averaging names, per-bin matrices and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "potential/energy.h"
#include "tests/support/potential_fixture.h"

namespace pairpot::testing {
namespace {

// Labels written out by hand, not taken from the catalogue, so the report is checked against an
// independent list.
const std::vector<std::string> caLabels = {"ALA.CA", "ARG.CA", "ASN.CA", "ASP.CA", "CYS.CA",
                                           "GLN.CA", "GLU.CA", "GLY.CA", "HIS.CA", "ILE.CA",
                                           "LEU.CA", "LYS.CA", "MET.CA", "PHE.CA", "PRO.CA",
                                           "SER.CA", "THR.CA", "TRP.CA", "TYR.CA", "VAL.CA"};
// Row order matches caLabels, so index 7 is glycine in both lists. Glycine has no CB, and its row
// is labelled with its CA instead.
const std::vector<std::string> cbLabels = {"ALA.CB", "ARG.CB", "ASN.CB", "ASP.CB", "CYS.CB",
                                           "GLN.CB", "GLU.CB", "GLY.CA", "HIS.CB", "ILE.CB",
                                           "LEU.CB", "LYS.CB", "MET.CB", "PHE.CB", "PRO.CB",
                                           "SER.CB", "THR.CB", "TRP.CB", "TYR.CB", "VAL.CB"};

// Expands each residue's atom string into "RES.ATOM" labels. The position of a label is the row
// and column number it is compared against, so the order of residues and of atoms within them
// matters as much as the names.
std::vector<std::string> AllAtomLabels() {
  const char* const residues[][2] = {
      {"ALA", "N CA C O CB"},
      {"ARG", "N CA C O CB CG CD NE CZ NH1 NH2"},
      {"ASN", "N CA C O CB CG OD1 ND2"},
      {"ASP", "N CA C O CB CG OD1 OD2"},
      {"CYS", "N CA C O CB SG"},
      {"GLN", "N CA C O CB CG CD OE1 NE2"},
      {"GLU", "N CA C O CB CG CD OE1 OE2"},
      {"GLY", "N CA C O"},
      {"HIS", "N CA C O CB CG ND1 CD2 CE1 NE2"},
      {"ILE", "N CA C O CB CG1 CG2 CD1"},
      {"LEU", "N CA C O CB CG CD1 CD2"},
      {"LYS", "N CA C O CB CG CD CE NZ"},
      {"MET", "N CA C O CB CG SD CE"},
      {"PHE", "N CA C O CB CG CD1 CD2 CE1 CE2 CZ"},
      {"PRO", "N CA C O CB CG CD"},
      {"SER", "N CA C O CB OG"},
      {"THR", "N CA C O CB OG1 CG2"},
      {"TRP", "N CA C O CB CG CD1 CD2 NE1 CE2 CE3 CZ2 CZ3 CH2"},
      {"TYR", "N CA C O CB CG CD1 CD2 CE1 CE2 CZ OH"},
      {"VAL", "N CA C O CB CG1 CG2"},
  };
  std::vector<std::string> labels;
  for (const auto& residue : residues) {
    std::istringstream atoms(residue[1]);
    // Extraction splits on blanks and ends the loop when the string runs out, so "N CA C O" gives
    // four labels.
    for (std::string atom; atoms >> atom;) labels.push_back(std::string(residue[0]) + "." + atom);
  }
  return labels;
}

// Fails at the first differing line, showing its number and both versions.
void ExpectSameText(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string expectedLine, actualLine;
  for (int number = 1;; ++number) {
    // Both streams are read on every pass before either result is tested, which keeps them on the
    // same line number.
    const bool moreExpected = static_cast<bool>(std::getline(e, expectedLine));
    const bool moreActual = static_cast<bool>(std::getline(a, actualLine));
    if (!moreExpected && !moreActual) break;
    // The flags must be compared as well as the text. If one text has an extra blank line at its
    // end, the failed read leaves an empty string that equals that blank line.
    if (moreExpected != moreActual || expectedLine != actualLine) {
      ADD_FAILURE() << "first difference at line " << number
                    << "\nexpected: " << (moreExpected ? expectedLine : "<end>")
                    << "\nactual:   " << (moreActual ? actualLine : "<end>");
      return;
    }
  }
  // getline drops the newline, so "a" and "a\n" pass the loop as equal; comparing the whole
  // strings tells them apart.
  EXPECT_EQ(expected, actual);  // line ends
}

std::string Report(Energy& energy, int detail) {
  return WrittenTo([&](FILE* out) { energy.PrintPotential(out, detail); });
}

// The width of eight is a minimum, not a limit: 112.125 becomes " 112.125", infinity is padded to
// "     inf", and 99999999.0 grows to twelve characters.
std::string Cell(double value) {
  char text[64];
  snprintf(text, sizeof text, "%8.3f", value);
  return text;
}

// The matrix of one orientation block in one bin: labelled columns, then one row per label.
std::string Matrix(const std::vector<std::string>& labels, const TableValue& value, int first,
                   int bin) {
  std::string text;
  for (const std::string& label : labels) text += "\t" + label;
  // With no labels, as for the unused kinds, this newline is the whole matrix.
  text += "\n";
  const int p = static_cast<int>(labels.size());
  for (int r = 0; r < p; ++r) {
    text += labels[r] + "\t";
    // The same offset is added to row and column, so the matrix lies on the diagonal of the table.
    // With first = 20, r = 3 and c = 5 it reads cell [23][25]. Cells follow each other without a
    // separator; only the row label has a tab after it.
    for (int c = 0; c < p; ++c) text += Cell(value(first + r, first + c, bin));
    text += "\n";
  }
  return text;
}

// Three bins from 0 to 10 A; their bounds do not fall on a printed digit.
PotentialParams ThreeBins(int atomType, bool directed) {
  PotentialParams params;
  params.name = "report test";
  params.atomType = atomType;
  params.directed = directed;
  params.nBins = 3;
  params.maxDistance = 10.0;
  // Differs from maxDistance, so a report that swapped the two header lines would not match.
  params.maxApplicabilityDistance = 8.0;
  return params;
}
// Tied to the range and bin count of ThreeBins: the width is 10/3, so the inner bounds 3.333 and
// 6.667 round to 3.3 and 6.7.
const char* const binLines[3] = {"\nBin 0 ( 0.0 A < x <  3.3 A)\n",
                                 "\nBin 1 ( 3.3 A < x <  6.7 A)\n",
                                 "\nBin 2 ( 6.7 A < x < 10.0 A)\n"};

TEST(PrintPotential, HeaderAloneBelowDetailOne) {
  auto energy = MakePotential(ThreeBins(4, true));
  // Twenty bytes from a0 to b3, each with two distinct hex digits, so a wrong order or a lost byte
  // changes the printed line.
  for (int k = 0; k < 20; ++k) energy->Signature[k] = static_cast<unsigned char>(0xa0 + k);
  energy->Signature[20] = 0xff;  // beyond the digest: not shown
  const std::string header =
      "#\n"
      "# PairPotential \"report test\" of \"CB_Directed\" atom type:\n"
      "# Chain Separation Min = 1\n"
      "# Chain Separation Max = -1\n"
      "#\n"
      "# Minimal Distance =  0.0\n"
      "# Maximal Distance = 10.0\n"
      "# Number of bins = 3\n"
      "#\n"
      "# Averaging type =\t AVER_SIPPLSCHEME\n"
      "# Maximal distance of the potential applicability =  8.0\n"
      "# ChainDependent = 0\n"
      "# Built using 7 proteins\n"
      "# Total number of the atoms 1234\n"
      "# Total number of the all atom pairs  56789\n"
      "#\n"
      "# SHA1 signature for the \"poten\" is a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3\n"
      "#\n";
  for (int detail : {0, -1}) {
    SCOPED_TRACE(detail);
    ExpectSameText(header, Report(*energy, detail));
  }

  // A name that fills its 128 bytes has no terminator; the report stops at the field's end.
  memset(energy->Name, 'x', sizeof energy->Name);
  const std::string report = Report(*energy, 0);
  // Only the start of the report is searched, because the rest of the header is compared in full
  // above.
  EXPECT_NE(std::string::npos,
            report.find("# PairPotential \"" + std::string(128, 'x') + "\" of \"CB_Directed\""));
}

TEST(PrintPotential, NamesTheKindAndTheAveraging) {
  struct NameCase {
    int atomType;
    bool directed;
    int averaging;
    const char* kind;
    const char* averagingName;
  };
  // Directed has a name of its own only with kind 4; kind 1 with it set is reported as unused.
  // Averaging codes outside 0 to 2 are printed as a number in parentheses, negative ones included.
  const NameCase cases[] = {
      {0, false, 0, "CA", "AVER_PSEUDOCOUNT"},
      {1, false, 1, "AllAtoms", "AVER_SIPPLSCHEME"},
      {4, false, 2, "CB", "AVER_IDEALGAS"},
      {2, false, 7, "unused", "AVER_UNKNOWN(7)"},
      {3, false, -1, "unused", "AVER_UNKNOWN(-1)"},
      {4, false, 0, "CB", "AVER_PSEUDOCOUNT"},
      {1, true, 0, "unused", "AVER_PSEUDOCOUNT"},
      {4, true, 1, "CB_Directed", "AVER_SIPPLSCHEME"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.kind);
    PotentialParams params = ThreeBins(c.atomType, c.directed);
    params.nBins = 1;
    auto energy = MakePotential(params);
    energy->AveragingType = c.averaging;
    const std::string report = Report(*energy, 0);
    // The quotes on both sides make the kind match as a whole, so "CB" is not found inside
    // "CB_Directed".
    EXPECT_NE(std::string::npos, report.find(std::string("\" of \"") + c.kind + "\" atom type:\n"));
    EXPECT_NE(std::string::npos,
              report.find(std::string("# Averaging type =\t ") + c.averagingName + "\n"));
  }
}

TEST(PrintPotential, EachBinHoldsOneMatrixLabelledByTheKindsAtoms) {
  // Distinct in row and column, so a transposed or shifted matrix shows; eight columns wide.
  const TableValue value = [](int i, int j, int bin) { return i * 0.5 - j * 0.125 + bin * 10; };
  struct KindCase {
    const char* name;
    int atomType;
    std::vector<std::string> labels;
  };
  const KindCase cases[] = {
      {"CA", 0, caLabels}, {"all atoms", 1, AllAtomLabels()},
      {"unused 2", 2, {}}, {"unused 3", 3, {}},
      {"CB", 4, cbLabels},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto energy = MakePotential(ThreeBins(c.atomType, false), value);
    // The header is taken from the report itself, so this test judges only what detail 1 adds
    // after it.
    std::string expected = Report(*energy, 0);
    for (int bin = 0; bin < 3; ++bin) expected += binLines[bin] + Matrix(c.labels, value, 0, bin);
    ExpectSameText(expected, Report(*energy, 1));
  }
  // Guards the handwritten list itself: a forgotten or doubled atom shows here as a wrong count.
  EXPECT_EQ(167u, AllAtomLabels().size());
}

TEST(PrintPotential, DirectedReportShowsTheThreeDiagonalBlocksOnly) {
  // Labels per orientation block; the directed table is three such blocks wide, 60 by 60.
  constexpr int p = 20;
  // Off-diagonal cells are never looked up; their marker would overflow its column if printed.
  const TableValue value = [](int i, int j, int bin) {
    // Integer division gives the block number: 23 / 20 is 1, the facing block.
    if (i / p != j / p) return 99999999.0;
    // Hundreds name the block and tens the bin. Cell [23][25] in bin 1 is 100 + 10 + 2.5 - 0.375 =
    // 112.125, and steps of an eighth print exactly in three decimals.
    return (i / p) * 100 + bin * 10 + (j % p) * 0.5 - (i % p) * 0.125;
  };
  auto energy = MakePotential(ThreeBins(4, true), value);
  // Set after the table is filled, so the lambda above does not know of it; the one below repeats
  // the change for the expected text.
  energy->poten[p + 3][p + 5][1] = INFINITY;

  const TableValue shown = [&](int i, int j, int bin) {
    return i == p + 3 && j == p + 5 && bin == 1 ? INFINITY : value(i, j, bin);
  };
  std::string expected = Report(*energy, 0);
  for (int bin = 0; bin < 3; ++bin) {
    // Each bin line comes once, followed by its three blocks in table order, at offsets 0, 20 and
    // 40.
    expected += binLines[bin];
    expected += " j parallel i\n" + Matrix(cbLabels, shown, 0, bin);
    expected += " j anti-parallel i, facing each other\n" + Matrix(cbLabels, shown, p, bin);
    expected +=
        " j anti-parallel i, looking opposite directions\n" + Matrix(cbLabels, shown, 2 * p, bin);
  }
  const std::string report = Report(*energy, 1);
  ExpectSameText(expected, report);

  // Infinity right-aligned in its eight columns, in row ASP.CB of the facing block.
  const std::string aspRow = "ASP.CB\t" + Cell(value(p + 3, p, 1)) + Cell(value(p + 3, p + 1, 1)) +
                             Cell(value(p + 3, p + 2, 1)) + Cell(value(p + 3, p + 3, 1)) +
                             Cell(value(p + 3, p + 4, 1)) + "     inf";
  EXPECT_NE(std::string::npos, report.find(aspRow));
  // Searching for the digits alone finds the marker however its column is padded.
  EXPECT_EQ(std::string::npos, report.find("99999999"));
}

}  // namespace
}  // namespace pairpot::testing
