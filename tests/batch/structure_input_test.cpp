// Reading one input for the batch subcommands: a status word for every reason there is nothing to
// score, standard input plain or gzip, PDB text read from memory as from a file, and remarks that
// name their file.
#include "batch/structure_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "structure/chain.h"
#include "structure/structure_read.h"
#include "tests/support/chain_compare.h"
#include "tests/support/cli_text.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/standard_input.h"

namespace pairpot::testing {
namespace {

// These are initialised in the order written, so source must stay above corpus. corpus ends in a
// slash and testData does not, which is why paths under testData add their own.
const std::string source = PAIRPOT_SOURCE_DIR;
const std::string corpus = source + "/data/corpus/";
const std::string testData = PAIRPOT_TEST_DATA;

// `text` with the field of columns first..first+7 of line `lineIndex` (0-based) replaced.
std::string WithField(std::string text, int lineIndex, int first, const std::string& field) {
  // Each pass moves start to the character after the next newline; the line asked for must exist
  // in the text.
  size_t start = 0;
  for (int i = 0; i < lineIndex; ++i) start = text.find('\n', start) + 1;
  // first is a PDB column counted from 1, hence the - 1. As many characters are removed as are put
  // in, so the later columns and lines keep their places.
  text.replace(start + first - 1, field.size(), field);
  return text;
}

// Matches only at the start of a line and returns a 0-based index, the form WithField takes; -1
// means no line matched.
int LineIndexOf(const std::string& text, const std::string& prefix) {
  int index = 0;
  for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1, ++index) {
    if (text.compare(start, prefix.size(), prefix) == 0) return index;
  }
  return -1;
}

// Rewinding returns to the start of what was written, and C also requires such a repositioning
// between writing to a stream and reading from it. The stream stays open for the caller to close.
std::string StreamText(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, stream)) > 0;) text.append(block, n);
  return text;
}

TEST(StructureInputStatus, EachReasonHasItsWordAndAMessageNamingTheFile) {
  TempDir dir;
  const std::string ubiquitin = PdbText(corpus + "1ubq.pdb.gz");
  const std::string packed = ReadFileBytes(corpus + "1ubq.pdb.gz");
  std::string caOnly;
  // PDB lines hold no tabs, so row[0] is the whole line. The name is compared with its padding,
  // since " CA " is a C-alpha while "CA  " would be calcium. The record test comes first so that
  // substr is not tried on other, possibly shorter, lines.
  for (const auto& row : TsvRows(ubiquitin, false))
    if (row[0].rfind("ATOM", 0) == 0 && row[0].substr(12, 4) == " CA ") caOnly += row[0] + "\n";
  std::string flipped = packed;
  // XOR with a nonzero value is sure to change a byte. The damage sits in the middle so that the
  // gzip header still marks the file as gzip, and the result must be corrupt-gzip rather than
  // not-pdb.
  flipped[packed.size() / 2] ^= 0x5a;
  flipped[packed.size() / 2 + 1] ^= 0xa5;
  const int firstAtom = LineIndexOf(ubiquitin, "ATOM      1 ");
  const int atom50 = LineIndexOf(ubiquitin, "ATOM     50 ");
  // Messages count lines from 1, LineIndexOf from 0.
  const std::string firstAtomLine = std::to_string(firstAtom + 1);
  const std::string atom50Line = std::to_string(atom50 + 1);
  // Overwrites the x coordinate of the second line, the hydrogen, and leaves the atoms that are
  // read intact.
  const std::string hydrogen = WithField(
      "ATOM      1  N   GLY A   1       1.000   1.000   1.000  1.00 10.00           N\n"
      "ATOM      2  H   GLY A   1       1.000   1.000   1.000  1.00 10.00           H\n"
      "ATOM      3  CA  GLY A   1       1.500   1.250   0.875  1.00 11.00           C\n",
      1, 31, "********");

  struct Case {
    std::string name;
    std::string bytes;
    std::string status;
    std::string messageAfterPath;  // "" when any message will do
  };
  // Column 31 starts x and column 47 starts z. "nan" is tested because strtod would accept it as a
  // number, and its message shows the field without the padding blanks. The gzip variant must
  // report the line of the unpacked text.
  const std::vector<Case> cases = {
      {"ok.pdb", ubiquitin, "ok", ""},
      {"ok.pdb.gz", packed, "ok", ""},
      {"empty.pdb", "", "not-pdb", ""},
      {"letter.pdb", "Dear reviewer,\nthis is not a structure.\n", "not-pdb", ""},
      {"water.pdb", "HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00  0.00\n",
       "no-residues", ": no amino-acid residue with a CA atom"},
      // A C-alpha trace: read again keeping residues without N.
      {"ca_only.pdb", caOnly, "ok", ""},
      {"cut.pdb.gz", packed.substr(0, packed.size() / 3), "corrupt-gzip",
       ": gzip stream is corrupt or cut short: unexpected end of file"},
      {"flipped.pdb.gz", flipped, "corrupt-gzip", ""},
      {"overflow.pdb", WithField(ubiquitin, firstAtom, 31, "********"), "bad-coordinates",
       ":" + firstAtomLine + ": coordinate is not a number: \"********\""},
      {"nan.pdb.gz", GzipMember(WithField(ubiquitin, atom50, 47, "     nan")), "bad-coordinates",
       ":" + atom50Line + ": coordinate is not a number: \"nan\""},
      // Only atoms that are read count: a hydrogen is skipped, its coordinates unread.
      {"overflow_hydrogen.pdb", hydrogen, "ok", ""},
  };
  for (const Case& c : cases) {
    WriteFileBytes(dir.File(c.name), c.bytes);
    LoadBothWays(
        dir.File(c.name), c.name, InputOptions{},
        [&](const std::string& path, const LoadedStructure& loaded) {
          EXPECT_EQ(loaded.status, c.status) << loaded.message;
          if (c.status == "ok") {
            // Exactly one model is expected with the default options, and a good load leaves the
            // message empty.
            EXPECT_EQ(loaded.models.size(), 1u);
            EXPECT_EQ(loaded.message, "");
            return;
          }
          EXPECT_TRUE(loaded.models.empty());
          // rfind with position 0 tests whether the message starts with the path. When no exact
          // text is given, a colon must follow the path; otherwise the comparison below settles
          // the rest.
          EXPECT_EQ(loaded.message.rfind(path + (c.messageAfterPath.empty() ? ":" : ""), 0), 0u)
              << loaded.message;
          if (!c.messageAfterPath.empty()) {
            EXPECT_EQ(loaded.message, path + c.messageAfterPath);
          }
        });
  }

  EXPECT_EQ(LoadStructure(dir.File("nowhere.pdb"), {}).status, "missing");
  // A directory exists but cannot be read as a file, so it counts as unreadable, not missing.
  EXPECT_EQ(LoadStructure(dir.Path(), {}).message, dir.Path() + ": is a directory");
  EXPECT_EQ(LoadStructure(dir.Path(), {}).status, "unreadable");
  if (geteuid() != 0) {  // root reads whatever the mode says
    // Has to come after the loop, which writes ok.pdb and loads it.
    chmod(dir.File("ok.pdb").c_str(), 0);
    EXPECT_EQ(LoadStructure(dir.File("ok.pdb"), {}).status, "unreadable");
  }
}

// The same field that LoadStructure reports as bad-coordinates must not stop Chain::ReadPDB: the
// atom is kept with x = 0 and all 76 residues are still there.
TEST(StructureInputStatus, TheTwoArgumentScorerKeepsReadingOverflowMarkersAsZero) {
  TempDir dir;
  const std::string text = PdbText(corpus + "1ubq.pdb.gz");
  const std::string path = dir.File("overflow.pdb");
  WriteFileBytes(path, WithField(text, LineIndexOf(text, "ATOM      1 "), 31, "********"));
  Chain chain('*', path.c_str());
  ASSERT_EQ(chain.ReadPDB(), 1);
  EXPECT_EQ(chain.residueCount, 76);
  EXPECT_EQ(chain.atomX[0], 0.0);
}

// Everything a reader fills in, so two reads can be compared at once.
void ExpectSameChain(const Chain& a, const Chain& b) {
  EXPECT_EQ(a.residueCount, b.residueCount);
  EXPECT_EQ(a.atomCount, b.atomCount);
  EXPECT_EQ(a.modelCount, b.modelCount);
  EXPECT_EQ(a.shortCount, b.shortCount);
  // Compared without tolerance, since both readers start from the same text and should reach the
  // same value.
  EXPECT_EQ(a.resolution, b.resolution);
  EXPECT_EQ(a.shortResNumbers, b.shortResNumbers);
  EXPECT_EQ(a.resChainId, b.resChainId);
  ExpectSameResiduesAndAtoms(a, b);
}

// Runs each text through ReadPDB on a file and ReadPdbText on a string, then compares both the
// filled chains and the remarks written on the way.
TEST(PdbTextInMemory, ReadsAndRemarksAsTheFileReaderDoes) {
  TempDir dir;
  std::vector<std::string> texts;
  for (const char* fixture : {"chain_restarts_numbering.pdb", "hydrogens_and_unknowns.pdb",
                              "missing_atoms.pdb", "mse.pdb", "oxt_altloc.pdb", "two_models.pdb"}) {
    texts.push_back(ReadFileBytes(testData + "/" + fixture));
  }
  texts.push_back(PdbText(corpus + "1d3z.pdb.gz"));
  // A line longer than one read, a NUL byte inside a line, no line end at the end.
  const std::string met =
      "ATOM      1  N   MET A   1      27.340  24.430   2.614  1.00  9.67           N  \n"
      "ATOM      2  CA  MET A   1      26.266  25.413   2.842  1.00 10.38           C  \n";
  // The "ATOM" here begins 307 characters into the REMARK line. A reader that takes a long line in
  // pieces must not treat a later piece differently from the other reader.
  texts.push_back(met + "REMARK " + std::string(300, 'x') + "ATOM  extra\n" + met);
  // The NUL replaces the character at offset 40, within the y coordinate, so the line keeps its
  // length. It is built as std::string(1, '\0') because a "\0" literal would be added as an empty
  // string. The second copy drops its final newline.
  texts.push_back(met.substr(0, 40) + std::string(1, '\0') + met.substr(41) +
                  met.substr(0, met.size() - 1));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    const std::string path = dir.File("text" + std::to_string(i) + ".pdb");
    WriteFileBytes(path, texts[i]);
    Chain fromFile('*', path.c_str());
    // Both chains get the same path, so remarks that name the file can match word for word.
    Chain fromMemory('*', path.c_str());
    fromFile.remarks = std::tmpfile();
    fromMemory.remarks = std::tmpfile();
    ASSERT_EQ(fromFile.ReadPDB(), 1);
    ReadReport report;
    ReadPdbText(fromMemory, texts[i], report);
    ExpectSameChain(fromFile, fromMemory);
    EXPECT_EQ(StreamText(fromFile.remarks), StreamText(fromMemory.remarks));
    std::fclose(fromFile.remarks);
    std::fclose(fromMemory.remarks);
  }
}

TEST(StructureInput, StandardInputPlainOrGzipReadsAsTheFile) {
  TempDir dir;
  const std::string text = PdbText(corpus + "1d3z.pdb.gz");
  // The cut falls just past the first ENDMDL, so the second gzip member holds the remaining
  // models. A reader that stopped after one member would not reach ten.
  const size_t half = text.find("ENDMDL") + 7;
  WriteFileBytes(dir.File("plain.pdb"), text);
  // Two gzip members, as `cat a.gz b.gz` makes them, read as one text.
  WriteFileBytes(dir.File("members.pdb.gz"),
                 GzipMember(text.substr(0, half)) + GzipMember(text.substr(half)));
  InputOptions options;
  options.models = ModelChoice::All;
  const LoadedStructure file = LoadStructure(corpus + "1d3z.pdb.gz", options);
  ASSERT_EQ(file.models.size(), 10u);
  for (const char* input : {"plain.pdb", "members.pdb.gz"}) {
    SCOPED_TRACE(input);
    for (const LoadedStructure& other : {LoadFromStandardInput(dir.File(input), options),
                                         LoadStructure(dir.File(input), options)}) {
      ASSERT_TRUE(other.ok()) << other.message;
      // Stops the test on a mismatch, since the loop below indexes both lists by the same m.
      ASSERT_EQ(other.models.size(), file.models.size());
      for (size_t m = 0; m < file.models.size(); ++m) {
        ExpectSameChain(*file.models[m].chain, *other.models[m].chain);
      }
    }
  }
}

TEST(StructureInput, APipeIsReadOnceWhateverItHolds) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {corpus + "1ubq.pdb.gz", testData + "/mmcif/1tos.cif"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFileBytes(file);
    // Opening a FIFO for writing blocks until a reader opens it, so the write needs its own thread
    // while this one loads.
    std::thread writer([&] { WriteFileBytes(fifo, bytes); });
    // Bytes taken from a pipe cannot be read again, so telling gzip from plain and PDB from mmCIF
    // has to work on what was already read. The name "pipe" has no extension to go by.
    const LoadedStructure piped = LoadStructure(fifo, {});
    writer.join();
    const LoadedStructure named = LoadStructure(file, {});
    ASSERT_TRUE(piped.ok()) << piped.message;
    ExpectSameChain(*named.models[0].chain, *piped.models[0].chain);
  }
}

TEST(StructureInput, ReaderRemarksAreOffUnlessAskedAndStartWithThePath) {
  TempDir dir;
  const std::string path = dir.File("missing_atoms.pdb.gz");
  WriteFileBytes(path, GzipMember(ReadFileBytes(testData + "/missing_atoms.pdb")));
  ::testing::internal::CaptureStderr();
  // This input does produce remarks, as the second half shows, so the silence on stderr comes from
  // the default options.
  EXPECT_TRUE(LoadStructure(path, {}).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  InputOptions options;
  options.remarks = std::tmpfile();
  EXPECT_TRUE(LoadStructure(path, options).ok());
  // Read before the fclose below, because a tmpfile is deleted once it is closed.
  const std::string remarks = StreamText(options.remarks);
  std::fclose(options.remarks);
  const auto lines = TsvRows(remarks, false);
  // Without this check, an empty remark stream would pass the loop below unnoticed.
  ASSERT_FALSE(lines.empty());
  // Each remark is split at its tabs, so the path and its colon must fill the first field by
  // themselves.
  for (const auto& line : lines) EXPECT_EQ(line[0], path + ":") << remarks;
}

}  // namespace
}  // namespace pairpot::testing
