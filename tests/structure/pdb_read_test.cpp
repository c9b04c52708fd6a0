// Chain::ReadPDB: records, fixed columns, residue grouping, diagnostics and unreadable files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "structure/chain.h"
#include "structure/residue_names.h"
#include "structure/structure_read.h"
#include "tests/support/structure_test_support.h"

namespace {

using pairpot::test::Corpus;
using pairpot::test::Read;
using pairpot::test::ReadResult;
using pairpot::test::ScratchDir;
using pairpot::test::TestData;

// Lines from 1ubq, used as building blocks of small inline files.
const std::string metN =
    "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N  \n";
const std::string metCA =
    "ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00 10.38           C  \n";

double Single(double value) {
  return static_cast<float>(value);
}

std::string Decompress(const std::string& gzPath) {
  gzFile in = gzopen(gzPath.c_str(), "r");
  std::string text;
  char block[4096];
  for (int n; (n = gzread(in, block, sizeof block)) > 0;) text.append(block, n);
  gzclose(in);
  return text;
}

TEST(ReadPDB, GzipAndPlainTextReadAlike) {
  ScratchDir dir;
  const std::string plainPath = dir.Write("1ubq.pdb", Decompress(Corpus("1ubq.pdb.gz")));
  const ReadResult gz = Read(Corpus("1ubq.pdb.gz"));
  const ReadResult plain = Read(plainPath);

  for (const ReadResult* read : {&gz, &plain}) {
    const Chain& c = *read->chain;
    EXPECT_EQ(read->status, 1);
    // The closing OXT of GLY 76 is dropped without a word; nothing else is irregular.
    EXPECT_EQ(read->diagnostics, "");
    // zcat 1ubq.pdb.gz | grep -c '^ATOM' gives 602 lines: 601 heavy atoms and the OXT.
    EXPECT_EQ(c.residueCount, 76);
    EXPECT_EQ(c.atomCount, 601);
    EXPECT_EQ(c.modelCount, 1);
    EXPECT_EQ(c.resolution, 1.8);  // "REMARK   2 RESOLUTION.    1.80 ANGSTROMS."
    EXPECT_EQ(c.atomX[0], Single(27.340));
    EXPECT_EQ(c.atomBFactor[0], Single(9.67));
    EXPECT_EQ(c.resType.back(), glycineType);
    EXPECT_EQ(c.resNumber.back(), 76);
  }
  EXPECT_STREQ(gz.chain->pdbCode, ".pdb");  // the four characters before the last dot
  EXPECT_STREQ(plain.chain->pdbCode, "1ubq");
  EXPECT_EQ(gz.chain->resNumber, plain.chain->resNumber);
  EXPECT_EQ(gz.chain->atomX, plain.chain->atomX);
  EXPECT_EQ(gz.chain->atomZ, plain.chain->atomZ);
  EXPECT_EQ(gz.chain->atomBFactor, plain.chain->atomBFactor);
}

TEST(ReadPDB, NmrEnsembleKeepsItsModels) {
  const ReadResult read = Read(Corpus("1d3z.pdb.gz"));
  const Chain& c = *read.chain;
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(c.resolution, -1.0);  // "REMARK   2 RESOLUTION. NOT APPLICABLE."
  EXPECT_EQ(c.modelCount, 10);
  // Ubiquitin again: with its hydrogens skipped, each model fills the 601 slots 1ubq fills.
  ASSERT_EQ(c.residueCount, 760);
  EXPECT_EQ(c.atomCount, 6010);
  for (int r = 0; r < c.residueCount; ++r) ASSERT_EQ(c.resModel[r], r / 76) << "row " << r;
  EXPECT_EQ(c.shortCount, 0);
}

TEST(ReadPDB, ExtraAtomsOfACompleteResidueAreDroppedSilently) {
  const ReadResult read = Read(TestData("oxt_altloc.pdb"));
  const Chain& c = *read.chain;
  EXPECT_EQ(read.diagnostics, "");
  ASSERT_EQ(c.residueCount, 2);
  EXPECT_EQ(c.atomCount, 6 + 4);
  // CB B comes before the serine is complete, OG B after it: either way location A is kept.
  EXPECT_EQ(c.atomX[4], 4.0);
  EXPECT_EQ(c.atomBFactor[4], 20.0);
  EXPECT_EQ(c.atomX[5], 7.0);
  EXPECT_EQ(c.atomBFactor[5], 22.0);
  EXPECT_EQ(c.resFirstAtom[1], 6);
  EXPECT_EQ(c.atomX[6 + 3], 11.5);  // the glycine's O, not its OXT
  EXPECT_EQ(std::vector<int>(c.atomMissing.begin(), c.atomMissing.end()), std::vector<int>(10, 0));
}

TEST(ReadPDB, IncompleteResiduesAreReportedAndWithoutNOrCADropped) {
  const std::string path = TestData("missing_atoms.pdb");
  const ReadResult read = Read(path);
  const Chain& c = *read.chain;
  const std::vector<std::string> lines = pairpot::test::Lines(pairpot::test::ReadText(path));
  ASSERT_EQ(lines.size(), 22u);
  // Each report quotes the last atom line taken for the residue it closes, with its line end.
  EXPECT_EQ(read.diagnostics, "toms:\tshort:" + lines[7] + "\n" +       // LYS 1 without NZ
                                  "toms:\tshort:" + lines[11] + "\n" +  // ALA 2 without CA
                                  "toms:\tshort:" + lines[21] + "\n");  // VAL 4 without N
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(c.shortCount, 3);
  // At the end of input the number recorded is the last kept row's (GLY 3), not VAL 4's.
  EXPECT_EQ(c.shortResNumbers, (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(c.resNumber, (std::vector<int>{1, 3}));
  EXPECT_EQ(c.resType, (std::vector<int>{11, glycineType}));
  EXPECT_EQ(c.resFirstAtom, (std::vector<int>{0, 9}));  // the glycine follows the lysine directly
  EXPECT_EQ(c.atomCount, 13);
  EXPECT_EQ(c.atomX.size(), 13u);
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(c.atomMissing[i], i == 8 ? 1 : 0) << "slot " << i;
  EXPECT_EQ(c.atomX[8], 0.0);
  EXPECT_EQ(c.atomY[8], 0.0);
  EXPECT_EQ(c.atomZ[8], 0.0);
  EXPECT_EQ(c.atomBFactor[8], 999.0);

  // A caller reading many files may silence the remarks; the reading itself is unchanged.
  Chain quiet('*', path.c_str());
  quiet.remarks = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(quiet.ReadPDB(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(quiet.shortCount, 3);
  EXPECT_EQ(quiet.resNumber, c.resNumber);
}

TEST(ReadPDB, SelenomethionineFromHetatmIsReadAsMethionine) {
  const ReadResult read = Read(TestData("mse.pdb"));
  const Chain& c = *read.chain;
  EXPECT_EQ(read.diagnostics, "");  // the NAG and the water are other HETATM records
  ASSERT_EQ(c.residueCount, 3);
  EXPECT_EQ(c.resType, (std::vector<int>{glycineType, methionineType, 0}));
  EXPECT_EQ(c.resOneLetter[1], 'M');
  EXPECT_EQ(c.resName[1], Chain::aa[selenomethionineType].threeLetter);
  const int selenium = c.resFirstAtom[1] + 6;
  EXPECT_EQ(c.atomMissing[selenium], 0);
  EXPECT_EQ(c.atomX[selenium], 5.0);
  EXPECT_EQ(c.atomBFactor[selenium], 16.0);
}

TEST(ReadPDB, EndmdlRecordsNumberTheModels) {
  const ReadResult read = Read(TestData("two_models.pdb"));
  const Chain& c = *read.chain;
  EXPECT_EQ(read.diagnostics, "");
  EXPECT_EQ(c.modelCount, 2);
  EXPECT_EQ(c.resModel, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(c.resNumber, (std::vector<int>{1, 4, 1, 4}));
  EXPECT_EQ(c.atomX[c.resFirstAtom[2]], -1.0);
}

// MODEL numbers as writers space them: columns 11-14 by the format, right after the keyword, or
// with more digits than four columns hold.
TEST(ReadPDB, ModelNumbersReadFromTheWholeFieldHoweverSpaced) {
  const struct {
    const char* record;
    int number;
  } cases[] = {
      {"MODEL        1", 1}, {"MODEL       17", 17},    {"MODEL     1234", 1234}, {"MODEL 5", 5},
      {"MODEL 12   ", 12},   {"MODEL    98765", 98765}, {"MODEL        3\r", 3},  {"MODEL   ", 0},
      {"MODEL        x", 0}, {"MODEL 99999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string text = std::string(c.record) + "\n" + metN + metCA + "ENDMDL\n";
    Chain chain('*', "models.pdb");
    chain.remarks = nullptr;
    pairpot::ReadReport report;
    pairpot::ReadPdbText(chain, text, report);
    ASSERT_EQ(chain.residueCount, 1);
    ASSERT_EQ(report.modelNumbers.size(), 1u);
    EXPECT_EQ(report.modelNumbers[0], c.number);
  }
}

// The names simulation and modelling tools give residue states, each read as its standard
// residue (and only when the loader asks for them).
TEST(ReadPDB, SimulationResidueNamesReadAsTheirStandardResidue) {
  const std::pair<const char*, const char*> variants[] = {
      {"CYX", "CYS"}, {"CYM", "CYS"}, {"HID", "HIS"}, {"HIE", "HIS"}, {"HIP", "HIS"},
      {"HSD", "HIS"}, {"HSE", "HIS"}, {"HSP", "HIS"}, {"HIH", "HIS"}, {"ASH", "ASP"},
      {"GLH", "GLU"}, {"LYN", "LYS"}, {"ARN", "ARG"}, {"TYM", "TYR"},
  };
  for (const auto& [variant, standard] : variants) {
    SCOPED_TRACE(variant);
    const int type = pairpot::ResidueTypeOfName(standard, false);
    ASSERT_GE(type, 0);
    EXPECT_EQ(pairpot::ResidueTypeOfName(variant, true), type);
    EXPECT_EQ(pairpot::ResidueTypeOfName(variant, false), -1);
  }
  // Through the reader: a disulphide cysteine of an MD file keeps its side chain.
  std::string text;
  for (const char* line :
       {"ATOM      1  N   CYX A   1      27.340  24.430   2.614  1.00  9.67           N\n",
        "ATOM      2  CA  CYX A   1      26.266  25.413   2.842  1.00 10.38           C\n",
        "ATOM      3  C   CYX A   1      26.913  26.639   3.531  1.00  9.62           C\n",
        "ATOM      4  O   CYX A   1      27.886  26.463   4.263  1.00  9.62           O\n",
        "ATOM      5  CB  CYX A   1      25.112  24.880   3.649  1.00 13.77           C\n",
        "ATOM      6  SG  CYX A   1      25.353  24.860   5.468  1.00 16.29           S\n"})
    text += line;
  Chain chain('*', "md.pdb");
  chain.remarks = nullptr;
  pairpot::ReadReport report;
  report.rules.residueVariants = true;
  pairpot::ReadPdbText(chain, text, report);
  ASSERT_EQ(chain.residueCount, 1);
  EXPECT_EQ(chain.resType[0], pairpot::ResidueTypeOfName("CYS", false));
  EXPECT_EQ(chain.resOneLetter[0], 'C');
}

// Chain B starts with GLY 2, the number of the residue chain A closed with.
TEST(ReadPDB, ChainSelectorAndANumberRepeatedAcrossChains) {
  struct SelectorCase {
    char selector;
    std::string chainIds;
    std::vector<int> numbers;
  };
  const SelectorCase cases[] = {
      {'*', "AABB", {1, 2, 2, 3}},
      {'A', "AA", {1, 2}},
      {'B', "BB", {2, 3}},
      {'C', "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("selector ") + c.selector);
    const ReadResult read = Read(TestData("chain_restarts_numbering.pdb"), c.selector);
    const Chain& chain = *read.chain;
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.diagnostics, "");
    EXPECT_EQ(std::string(chain.resChainId.begin(), chain.resChainId.end()), c.chainIds);
    EXPECT_EQ(chain.resNumber, c.numbers);
    EXPECT_EQ(chain.residueCount, static_cast<int>(c.numbers.size()));
    EXPECT_EQ(chain.modelCount, 1);
  }
}

TEST(ReadPDB, UnderscoreSelectsTheBlankChainIdentifier) {
  // 1a1p has no chain identifiers at all.
  const ReadResult blank = Read(Corpus("1a1p.pdb.gz"), '_');
  EXPECT_EQ(blank.chain->chainId, ' ');
  EXPECT_EQ(blank.chain->residueCount, 13);
  EXPECT_EQ(Read(Corpus("1a1p.pdb.gz"), 'A').chain->residueCount, 0);
}

TEST(ReadPDB, HydrogensSkippedButDeuteriumAndUnknownResiduesReported) {
  const std::string path = TestData("hydrogens_and_unknowns.pdb");
  const ReadResult read = Read(path);
  const std::vector<std::string> lines = pairpot::test::Lines(pairpot::test::ReadText(path));
  EXPECT_EQ(read.diagnostics, "owns:\tatom: " + lines[5] + "\n" +      // D: column 14 is not H
                                  "owns:\tresid:" + lines[9] + "\n" +  // DA: not in the catalogue
                                  "owns:\tresid:" + lines[10] + "\n");
  ASSERT_EQ(read.chain->residueCount, 1);
  EXPECT_EQ(read.chain->atomCount, 5);
  EXPECT_EQ(read.chain->shortCount, 0);
}

TEST(ReadPDB, FileThatOpensButCannotBeReadAsText) {
  ScratchDir dir;
  std::string corrupt = pairpot::test::ReadText(Corpus("1ubq.pdb.gz"));
  for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] ^= 0x5a;
  struct UnreadableCase {
    const char* name;
    std::string path;
  };
  const UnreadableCase cases[] = {
      {"no such file", dir.File("missing.pdb")},
      {"directory", dir.path.string()},
      {"gzip cut in half (a download cut short)", TestData("truncated_1ubq.pdb.gz")},
      {"corrupt gzip", dir.Write("corrupt.pdb.gz", corrupt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.path).status, 0);
  }
}

// Each file: a CA line, then the N line under test, last, so it may end without a line end.
TEST(ReadPDB, FixedColumnFieldsOfOneLine) {
  struct FieldCase {
    const char* name;
    std::string nLine;
    double x, y, z, bFactor;
  };
  const std::string full = metN.substr(0, 80);
  const double nan = std::nan("");
  const FieldCase cases[] = {
      {"full line", metN, Single(27.340), Single(24.430), Single(2.614), Single(9.67)},
      {"66 columns and a line end carry a B-factor", full.substr(0, 66) + "\n", Single(27.340),
       Single(24.430), Single(2.614), Single(9.67)},
      {"66 columns without a line end do not", full.substr(0, 66), Single(27.340), Single(24.430),
       Single(2.614), 0.0},
      {"54-column line (I-TASSER, PULCHRA)", full.substr(0, 54) + "\n", Single(27.340),
       Single(24.430), Single(2.614), 0.0},
      {"cut inside z reads z as blank", full.substr(0, 50) + "\n", Single(27.340), Single(24.430),
       0.0, 0.0},
      {"NUL byte after y ends the line",
       full.substr(0, 46) + std::string(1, '\0') + full.substr(47) + "\n", Single(27.340),
       Single(24.430), 0.0, 0.0},
      {"overflowed field", full.substr(0, 30) + "********" + full.substr(38) + "\n", 0.0,
       Single(24.430), Single(2.614), Single(9.67)},
      {"12.345 is kept at single precision", full.substr(0, 30) + "  12.345" + full.substr(38),
       Single(12.345), Single(24.430), Single(2.614), Single(9.67)},
      {"nan in a coordinate column", full.substr(0, 38) + "     nan" + full.substr(46) + "\n",
       Single(27.340), nan, Single(2.614), Single(9.67)},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = Read(dir.Write("field.pdb", metCA + c.nLine));
    const Chain& chain = *read.chain;
    ASSERT_EQ(chain.residueCount, 1);
    EXPECT_EQ(chain.atomX[0], c.x);
    if (std::isnan(c.y)) {
      EXPECT_TRUE(std::isnan(chain.atomY[0]));
    } else {
      EXPECT_EQ(chain.atomY[0], c.y);
    }
    EXPECT_EQ(chain.atomZ[0], c.z);
    EXPECT_EQ(chain.atomBFactor[0], c.bFactor);
  }
  EXPECT_NE(Single(12.345), 12.345);
}

TEST(ReadPDB, RecordsAndLineSplitting) {
  const std::string residue = metN + metCA;
  std::string residue2 = residue;
  residue2.replace(22, 4, "   2").replace(81 + 22, 4, "   2");
  const std::string padding254(254, 'X');
  struct RecordCase {
    const char* name;
    std::string text;
    int residues;
    double resolution;
    int models;
  };
  const RecordCase cases[] = {
      {"bare ATOM file", residue, 1, 99.99, 1},
      {"resolution", "REMARK   2 RESOLUTION. 2.10 ANGSTROMS.\n" + residue, 1, 2.1, 1},
      {"resolution not applicable", "REMARK   2 RESOLUTION. NOT APPLICABLE.\n" + residue, 1, -1.0,
       1},
      {"a later resolution wins",
       "REMARK   2 RESOLUTION. 2.10 ANGSTROMS.\nREMARK   2 RESOLUTION. 3.5\n", 0, 3.5, 1},
      {"resolution record without a number", "REMARK   2 RESOLUTION.\n", 0, 0.0, 1},
      {"resolution read within its own line",
       "REMARK   2 RESOLUTION.  \n2.5 ANGSTROMS\n" + residue, 1, 0.0, 1},
      {"END stops reading", "END\n" + residue, 0, 99.99, 1},
      {"END with blanks stops reading", "END   \n" + residue, 0, 99.99, 1},
      {"END starting a longer word does not", "ENDING\n" + residue, 1, 99.99, 1},
      {"ENDMDL counts a model and reading goes on", residue + "ENDMDL\n" + residue2 + "ENDMDL\n", 2,
       99.99, 2},
      {"MODEL, TER and blank lines are ignored", "MODEL        1\n\nTER\n" + residue, 1, 99.99, 1},
      // A read takes at most 255 characters; the rest of a longer line is read as a line.
      {"tail after 255 characters read as a record", padding254 + "X" + metN + metCA, 1, 99.99, 1},
      {"tail after 254 characters is not", padding254 + metN + metCA, 0, 99.99, 1},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = Read(dir.Write("records.pdb", c.text));
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.chain->residueCount, c.residues);
    EXPECT_EQ(read.chain->resolution, c.resolution);
    EXPECT_EQ(read.chain->modelCount, c.models);
  }
}

TEST(Chain, CodeFromTheFileName) {
  struct CodeCase {
    const char* path;
    const char* code;
  };
  const CodeCase cases[] = {
      {"1abc.pdb", "1abc"}, {"dir/1ubq.ent", "1ubq"}, {"1abc.pdb.gz", ".pdb"},   {"abc.pdb", ""},
      {"1abc", ""},         {"x.y/1abcpdb", ""},      {"data.d/5xyz.p", "5xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Chain chain('A', c.path);
    EXPECT_STREQ(chain.pdbCode, c.code);
    EXPECT_EQ(chain.fileName, c.path);
    EXPECT_EQ(chain.chainId, 'A');
    EXPECT_EQ(chain.resolution, 99.99);
  }
}

}  // namespace
