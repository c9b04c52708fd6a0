// The pair-counts file: counts come back exactly (so a potential made from them is the same),
// damage and other versions are refused with the file's name, and counts made under other
// options never add up.
#include "builders/pair_counts_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "builders/builder.h"
#include "potential/energy.h"
#include "tests/support/potential_fixture.h"

namespace pairpot::testing {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(PAIRPOT_TEST_DATA) + "/" + name;
}

// Both structures go into one PairCounts, so the result holds sums over two files, one plain and
// one gzipped, rather than the counts of a single structure.
PairCounts Counted(const BuildOptions& options) {
  PairCounts counts(options);
  AddStructureFile(counts, Fixture("builder_three_gly.pdb"), nullptr);
  AddStructureFile(counts, std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz", nullptr);
  return counts;
}

// Passes only if the action throws a std::runtime_error whose text contains the part; any other
// exception type escapes the catch and fails the running test. The failures recorded here are
// non-fatal, so a loop over cases goes on to the next one.
void ExpectMessage(const std::function<void()>& action, const std::string& part) {
  try {
    action();
    ADD_FAILURE() << "no error; expected one containing " << part;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

TEST(PairCountsFile, RoundTripKeepsCountsTotalsAndOptionsExactly) {
  BuildOptions options = BuildOptions::ForKind(PotentialKind::CB, true);
  // The newline checks that a name comes back whole even when it holds a character that would end
  // a line of text.
  options.name = "a name\nwith a newline";
  options.sigma = 0.1;  // not a binary fraction: must come back bit for bit
  options.averaging = Averaging::Pseudocount;
  options.pseudocount = 0.3;
  options.allModels = true;
  const PairCounts original = Counted(options);
  const PairCounts read = PairCountsFromBytes(PairCountsBytes(original), "counts");
  EXPECT_EQ(read.Table(), original.Table());
  EXPECT_EQ(read.proteins, original.proteins);
  EXPECT_EQ(read.atoms, original.atoms);
  EXPECT_EQ(read.pairs, original.pairs);
  // Writing the read counts again also compares the options that reach the file, which the
  // expectations above leave out.
  EXPECT_EQ(PairCountsBytes(read), PairCountsBytes(original));
  ExpectSamePotential(*MakePotential(original), *MakePotential(read));
}

TEST(PairCountsFile, AddedUpPartsMakeThePotentialOfTheWhole) {
  const BuildOptions options = BuildOptions::ForKind(PotentialKind::AllAtoms);
  PairCounts whole(options), first(options), second(options);
  // The whole takes both structures in turn while each part takes one, all three under the same
  // options, since merging refuses counts whose options differ.
  for (PairCounts* counts : {&whole, &first})
    AddStructureFile(*counts, Fixture("builder_three_gly.pdb"), nullptr);
  for (PairCounts* counts : {&whole, &second})
    AddStructureFile(*counts, std::string(PAIRPOT_SOURCE_DIR) + "/data/corpus/1ubq.pdb.gz",
                     nullptr);
  PairCounts total = PairCountsFromBytes(PairCountsBytes(first), "first");
  // Both parts pass through bytes first, so the sum is made from counts as read back; it
  // accumulates in total.
  MergePairCounts(total, PairCountsFromBytes(PairCountsBytes(second), "second"), "second");
  EXPECT_EQ(PairCountsBytes(total), PairCountsBytes(whole));
}

TEST(PairCountsFile, RefusesDamagedTruncatedAndForeignFiles) {
  const std::string good = PairCountsBytes(Counted(BuildOptions::ForKind(PotentialKind::CA)));
  std::string flipped = good;
  // XOR with a nonzero mask is certain to change the byte, whatever it was, and keeps the length.
  flipped[good.size() / 2] ^= 0x10;
  std::string renumbered = good;
  // Both texts are 9 characters, so nothing after them moves. The checksum is left as it was, so
  // expecting the version message also requires the version to be checked before the checksum.
  renumbered.replace(renumbered.find("version 1"), 9, "version 2");
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not a pair-counts file"},
      {"a potential file", ReadFileBytes(std::string(PAIRPOT_SOURCE_DIR) + "/potentials/ca.pot"),
       "not a pair-counts file"},
      {"one byte flipped", flipped, "checksum mismatch"},
      {"cut short", good.substr(0, good.size() - 100), "checksum mismatch"},
      {"cut in the header", good.substr(0, 40), "checksum mismatch"},
      {"a byte appended", good + "x", "checksum mismatch"},
      {"another version", renumbered, "counts format version 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectMessage([&] { PairCountsFromBytes(c.bytes, "shard-3.counts"); },
                  std::string("shard-3.counts: ") + c.message);
  }
}

TEST(PairCountsFile, MergeNamesTheFirstOptionThatDiffers) {
  const BuildOptions base = BuildOptions::ForKind(PotentialKind::CB);
  struct Case {
    // The label expected straight after "counted with ", as in "part.counts: counted with sigma".
    const char* option;
    std::function<void(BuildOptions&)> change;
  };
  const std::vector<Case> cases = {
      {"kind", [](BuildOptions& o) { o.atomType = 0; }},
      {"bins", [](BuildOptions& o) { o.nBins = 15; }},
      {"sigma", [](BuildOptions& o) { o.sigma = 0.5; }},
      {"name-hex", [](BuildOptions& o) { o.name = "other"; }},
      {"all-models", [](BuildOptions& o) { o.allModels = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // A fresh copy for each case keeps exactly one option different; carried-over changes could
    // make an earlier option the one named.
    BuildOptions other = base;
    c.change(other);
    PairCounts total(base);
    // Neither side has counted a structure, so the refusal has to come from the options alone.
    ExpectMessage([&] { MergePairCounts(total, PairCounts(other), "part.counts"); },
                  std::string("part.counts: counted with ") + c.option);
    EXPECT_EQ(total.proteins, 0);
  }
}

}  // namespace
}  // namespace pairpot::testing
