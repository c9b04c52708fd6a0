// Chain::WritePDB and Residue::WritePDB: line layout, model framing, missing atoms, names, failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "structure/chain.h"
#include "structure/residue.h"
#include "tests/support/structure_test_support.h"

namespace {

using pairpot::test::AppendRow;
using pairpot::test::Corpus;
using pairpot::test::Lines;
using pairpot::test::Read;
using pairpot::test::ReadResult;
using pairpot::test::ReadText;
using pairpot::test::Residues;
using pairpot::test::ScratchDir;
using pairpot::test::SlotAt;
using pairpot::test::TestData;

// Turns chains into PDB text through two writers and compares the result with literal lines or
// with a second read. WriteChain goes through out.pdb in the scratch directory, while WriteRows
// drives the residue writer over chosen rows into memory. Tests that read back need WriteChain to
// run first and its ScratchDir to stay alive, because they open that same out.pdb. The two writers
// must agree on complete ordinary chains; the later tests pin where they differ: missing atoms,
// selenomethionine and a glycine's virtual CB.
std::string WriteChain(Chain& chain, const ScratchDir& dir) {
  const std::string path = dir.File("out.pdb");
  EXPECT_EQ(chain.WritePDB(path.c_str()), 1);
  return ReadText(path);
}

// Rows written one by one into a memory stream, counters started as Chain::WritePDB starts them.
std::string WriteRows(const Residues& residues, const std::vector<int>& rows) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  // Both variables live outside the loop because numbering and model framing run on from one
  // residue to the next; restarting them per row would number each residue from 1 again.
  int serial = 0;
  int currentModel = -1;
  for (int row : rows) residues[row]->WritePDB(row, serial, currentModel, out);
  // open_memstream guarantees buffer and size only after a flush or close, so the stream is closed
  // before the text is copied. The buffer then belongs to the caller and has to be released with
  // free.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::vector<int> AllRows(const Residues& residues) {
  std::vector<int> rows;
  for (int i = 0; i < residues.size(); ++i) rows.push_back(i);
  return rows;
}

// Everything a read-back must reproduce (coordinates and B-factors exactly: the sources carry
// no more decimals than the writer keeps).
void ExpectSameStructure(const Chain& a, const Chain& b) {
  EXPECT_EQ(a.modelCount, b.modelCount);
  EXPECT_EQ(a.resType, b.resType);
  EXPECT_EQ(a.resNumber, b.resNumber);
  EXPECT_EQ(a.resChainId, b.resChainId);
  EXPECT_EQ(a.resModel, b.resModel);
  EXPECT_EQ(a.atomX, b.atomX);
  EXPECT_EQ(a.atomY, b.atomY);
  EXPECT_EQ(a.atomZ, b.atomZ);
  EXPECT_EQ(a.atomBFactor, b.atomBFactor);
  // The flags must match as well as the coordinates: an atom left out on writing has to come back
  // as a gap in the same slot, or the arrays above would shift against each other.
  EXPECT_EQ(a.atomMissing, b.atomMissing);
}

TEST(WritePDB, SingleModelReadsBackUnchanged) {
  ScratchDir dir;
  ReadResult source = Read(Corpus("1ubq.pdb.gz"));
  const std::string text = WriteChain(*source.chain, dir);
  const std::vector<std::string> lines = Lines(text);
  // One line per atom. This is an ASSERT because lines[600] is indexed below.
  ASSERT_EQ(lines.size(), 601u);  // no MODEL, ENDMDL, TER or END
  EXPECT_EQ(lines[0], "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67");
  // The file gives this atom occupancy 0.25; the writer always writes 1.00.
  EXPECT_EQ(lines[600], "ATOM    601  O   GLY A  76      38.933  40.525  35.687  1.00 36.13");
  // The record stops after the B-factor field, which ends in column 66. ASSERT ends the test at
  // the first bad line instead of reporting up to 601 of them.
  for (const std::string& line : lines) ASSERT_EQ(line.size(), 66u) << line;

  const ReadResult back = Read(dir.File("out.pdb"));
  EXPECT_EQ(back.diagnostics, "");
  ExpectSameStructure(*source.chain, *back.chain);

  // With no missing atom and no MSE, the residue writer gives the same text.
  Residues residues(*source.chain);
  EXPECT_EQ(WriteRows(residues, AllRows(residues)), text);
}

TEST(WritePDB, EachModelIsFramedAndReadsBackInOrder) {
  ScratchDir dir;
  ReadResult source = Read(TestData("two_models.pdb"));
  const std::string text = WriteChain(*source.chain, dir);
  const std::vector<std::string> lines = Lines(text);
  // Two models of 11 lines each: MODEL, four glycine atoms, five alanine atoms and ENDMDL.
  ASSERT_EQ(lines.size(), 22u);
  const std::vector<std::string> firstModel(lines.begin(), lines.begin() + 11);
  EXPECT_EQ(firstModel, (std::vector<std::string>{
                            "MODEL        1",
                            "ATOM      1  N   GLY A   1       1.000   1.000   1.000  1.00 10.00",
                            "ATOM      2  CA  GLY A   1       1.500   1.250   0.875  1.00 11.00",
                            "ATOM      3  C   GLY A   1       2.000   1.500   0.750  1.00 12.00",
                            "ATOM      4  O   GLY A   1       2.500   1.750   0.625  1.00 13.00",
                            "ATOM      5  N   ALA A   4       2.000   2.000   2.000  1.00 10.00",
                            "ATOM      6  CA  ALA A   4       2.500   2.250   1.875  1.00 11.00",
                            "ATOM      7  C   ALA A   4       3.000   2.500   1.750  1.00 12.00",
                            "ATOM      8  O   ALA A   4       3.500   2.750   1.625  1.00 13.00",
                            "ATOM      9  CB  ALA A   4       4.000   3.000   1.500  1.00 14.00",
                            "ENDMDL",
                        }));
  EXPECT_EQ(lines[11], "MODEL        2");
  // Serial numbers run on across models: the first model used 1 to 9, so this one starts at 10.
  EXPECT_EQ(lines[12], "ATOM     10  N   GLY A   1      -1.000  -1.000  -1.000  1.00 10.00");
  EXPECT_EQ(lines[21], "ENDMDL");

  const ReadResult back = Read(dir.File("out.pdb"));
  ExpectSameStructure(*source.chain, *back.chain);

  Residues residues(*source.chain);
  // WriteRows adds nothing after its loop, so the residue writer itself has to emit each ENDMDL,
  // including the last.
  EXPECT_EQ(WriteRows(residues, AllRows(residues)), text);
}

TEST(WritePDB, MissingAtomLeftOutByTheChainWrittenByTheResidue) {
  ScratchDir dir;
  ReadResult source = Read(TestData("missing_atoms.pdb"));  // LYS 1 without NZ, then GLY 3
  const std::vector<std::string> chainLines = Lines(WriteChain(*source.chain, dir));
  // Lysine has nine slots and glycine four, 13 in all; the chain writer drops NZ and leaves 12
  // lines.
  ASSERT_EQ(chainLines.size(), 12u);
  EXPECT_EQ(chainLines[7].substr(0, 16), "ATOM      8  CE ");
  // The skipped NZ still uses up serial 9, so numbering goes from 8 to 10. Serials therefore
  // follow slots, not written lines, and agree with those of the residue writer below.
  EXPECT_EQ(chainLines[8], "ATOM     10  N   GLY A   3       3.000   3.000   3.000  1.00 10.00");
  // Read back, the lysine is short again.
  const ReadResult back = Read(dir.File("out.pdb"));
  EXPECT_EQ(back.chain->shortCount, 1);
  ExpectSameStructure(*source.chain, *back.chain);

  Residues residues(*source.chain);
  const std::vector<std::string> residueLines = Lines(WriteRows(residues, {0, 1}));
  ASSERT_EQ(residueLines.size(), 13u);
  // The filler B-factor 999.00 takes up all six columns of its field, so it touches the occupancy
  // with no space between. Parse these lines by column, not by whitespace.
  EXPECT_EQ(residueLines[8], "ATOM      9  NZ  LYS A   1       0.000   0.000   0.000  1.00999.00");
  EXPECT_EQ(residueLines[9].substr(0, 16), "ATOM     10  N  ");
}

TEST(WritePDB, ChainWriterTellsMissingAtomsByTheirFillerValues) {
  ScratchDir dir;
  Chain chain('*', "memory");
  AppendRow(chain, glycineType, 'A', 1, {{0, 0.0, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}});
  chain.atomBFactor[0] = 999.0;  // read, yet holding exactly the filler's values
  const std::vector<std::string> lines = Lines(WriteChain(chain, dir));
  ASSERT_EQ(lines.size(), 1u);
  // Only CA is left. N is dropped for its values although it was appended, and C and O were never
  // given. Serial 2 shows that the dropped N was still counted.
  EXPECT_EQ(lines[0].substr(0, 16), "ATOM      2  CA ");
}

TEST(WritePDB, SelenomethionineIsMetForTheChainAndMseForTheResidue) {
  ScratchDir dir;
  ReadResult source = Read(TestData("mse.pdb"));  // GLY 1, MSE 2, ALA 3
  const std::vector<std::string> chainLines = Lines(WriteChain(*source.chain, dir));
  EXPECT_EQ(chainLines[10], "ATOM     11  SD  MET A   2       5.000   3.500   1.250  1.00 16.00");
  for (int i = 4; i < 12; ++i) EXPECT_EQ(chainLines[i].substr(17, 3), "MET") << chainLines[i];

  Residues residues(*source.chain);
  const std::vector<std::string> residueLines = Lines(WriteRows(residues, {0, 1}));
  ASSERT_EQ(residueLines.size(), 12u);
  EXPECT_EQ(residueLines[10], "ATOM     11  SD  MSE A   2       5.000   3.500   1.250  1.00 16.00");
  // Even under the name MSE the records are ATOM, not HETATM.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(residueLines[i].substr(0, 4), "ATOM");
}

TEST(WritePDB, GlycineVirtualCBWrittenOnlyByTheResidue) {
  ScratchDir dir;
  Chain chain('*', "memory");
  AppendRow(chain, glycineType, 'A', 1,
            {{0, 0.0, 0.0, 0.0}, {1, 1.5, 0.0, 0.0}, {2, 2.0, 1.4, 0.0}});
  Residues residues(chain);
  // Must come before WriteRows: a glycine has no CB slot of its own, so the fifth line exists only
  // once this call has added the atom.
  residues[0]->MakeVirtualCb(1.0);
  const std::vector<std::string> lines = Lines(WriteRows(residues, {0}));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "ATOM      4  O   GLY A   1       0.000   0.000   0.000  1.00999.00");
  EXPECT_EQ(lines[4], "ATOM      5  CB  GLY A   1       2.070  -0.748  -1.207  1.00999.00");
  // The N at the origin is written: it has the B-factor of a read atom.
  EXPECT_EQ(Lines(WriteChain(chain, dir)).size(), 3u);
}

TEST(WritePDB, ChainWithoutResidues) {
  struct EmptyCase {
    const char* file;
    std::string text;
  };
  const EmptyCase cases[] = {
      {"two_models.pdb", "ENDMDL\n"},  // several models: one closing record
      {"missing_atoms.pdb", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new directory for each case, so a file left by the previous case cannot pass for this
    // one's output.
    ScratchDir dir;
    // No residue matches chain 'Z', yet the file's model count survives the selection, which is
    // why the first case still gets a closing record. WriteChain also expects 1 here: writing
    // nothing counts as success.
    ReadResult read = Read(TestData(c.file), 'Z');
    ASSERT_EQ(read.chain->residueCount, 0);
    EXPECT_EQ(WriteChain(*read.chain, dir), c.text);
  }
}

TEST(WritePDB, ReportsAFileThatCannotBeOpenedOrWritten) {
  ScratchDir dir;
  ReadResult read = Read(TestData("two_models.pdb"));
  EXPECT_EQ(read.chain->WritePDB(dir.File("no/such/dir/out.pdb").c_str()), 0);
  // The skip leaves the test at this point, after the check of the failed open has already run.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // A full disk: the open succeeds, the writes fail.
  EXPECT_EQ(read.chain->WritePDB("/dev/full"), 0);
}

}  // namespace
