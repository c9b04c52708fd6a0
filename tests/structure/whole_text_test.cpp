// The reader's in-memory fast path: gzip files read whole must give what the streaming zlib reads
// give, member after member, and anything it cannot read must still be reported as before.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "structure/whole_text.h"
#include "tests/support/structure_test_support.h"
#include "tests/support/cli_text.h"

namespace {

using pairpot::test::Corpus;
using pairpot::test::Read;
using pairpot::test::ReadText;
using pairpot::test::ScratchDir;
using pairpot::testing::GzipMember;

std::string Streamed(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "r");
  std::string text;
  char block[4096];
  for (int n; (n = gzread(in, block, sizeof block)) > 0;) text.append(block, n);
  gzclose(in);
  return text;
}

TEST(WholeText, ReadsWhatTheStreamingReaderReads) {
  ScratchDir dir;
  const std::string pdb = Streamed(Corpus("1ubq.pdb.gz"));
  const std::string half = pdb.substr(0, pdb.size() / 2), rest = pdb.substr(pdb.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain text", pdb},
      {"one member", GzipMember(pdb)},
      {"two members", GzipMember(half) + GzipMember(rest)},
      {"an empty member between two", GzipMember(half) + GzipMember("") + GzipMember(rest)},
      {"bytes after the last member are ignored", GzipMember(pdb) + "trailing\n"},
      {"a text far larger than eight times its gzip", GzipMember(std::string(1 << 20, ' ') + pdb)},
      {"empty file", ""},
  };
  std::vector<char> text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("case.pdb.gz", c.bytes);
    ASSERT_TRUE(pairpot::ReadWholeText(path.c_str(), text));
    EXPECT_EQ(std::string(text.begin(), text.end()), Streamed(path));
  }
}

TEST(WholeText, LeavesDamagedAndSpecialFilesToTheStreamingReader) {
  ScratchDir dir;
  // Without its END record, so that reading goes on into a second member.
  std::string pdb = Streamed(Corpus("1ubq.pdb.gz"));
  pdb.resize(pdb.rfind("END"));
  const std::string member = GzipMember(pdb);
  std::string flipped = member;
  for (size_t i = flipped.size() / 2; i < flipped.size() / 2 + 64; ++i) flipped[i] ^= 0x5a;
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"no such file", dir.File("missing.pdb")},
      {"directory", dir.path.string()},
      {"cut short", dir.Write("cut.pdb.gz", member.substr(0, member.size() - 9))},
      {"damaged", dir.Write("damaged.pdb.gz", flipped)},
      {"a damaged second member", dir.Write("second.pdb.gz", member + flipped)},
  };
  std::vector<char> text;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(pairpot::ReadWholeText(c.path.c_str(), text));
  }
  // The streaming reader then reads what comes before the damage, and reports it.
  const auto second = Read(dir.File("second.pdb.gz"));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.chain->residueCount, Read(Corpus("1ubq.pdb.gz")).chain->residueCount);
}

}  // namespace
