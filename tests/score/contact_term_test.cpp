// The contact term: counts that add up across parts of a training set, the term file, per-residue
// shares, models kept apart, and `pairpot build --kind contact` / `pairpot info` as black boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "score/checksummed_text.h"
#include "contact/contact_atoms.h"
#include "builders/contact_builder.h"
#include "score/contact_table.h"
#include "structure/aminoacid.h"
#include "structure/chain.h"
#include "tests/support/potential_fixture.h"
#include "tests/support/process_run.h"
#include "tests/support/structure_test_support.h"

namespace pairpot::testing {
namespace {

std::string Corpus(const std::string& name) {
  return test::Corpus(name);
}

// The tests pick from this list by position, so the order matters: the first entry, 1ubq, is also
// the structure counted alone where a file with "structures 1" is needed.
const std::vector<std::string> small = {Corpus("1ubq.pdb.gz"), Corpus("1tos.pdb.gz"),
                                        Corpus("3al1.pdb.gz")};

// The options are fixed when the counts are created and apply to every file added. Counts made
// with different options cannot be merged later.
ContactCounts CountsOf(const std::vector<std::string>& paths, const ContactOptions& options = {}) {
  ContactCounts counts(options);
  for (const std::string& path : paths) AddStructureFile(counts, path, nullptr);
  return counts;
}

TEST(ContactTerm, PartsAddUpToTheWholeThroughCountsFiles) {
  const ContactCounts whole = CountsOf(small);
  // The last file is read first and the other two are merged into it, so the result may not depend
  // on the order of the parts. Each part also passes through its text form, which must keep enough
  // digits for the final table to come out with the same body.
  ContactCounts sum = ContactCountsFromText(ContactCountsText(CountsOf({small[2]})), "part1");
  sum.Merge(ContactCountsFromText(ContactCountsText(CountsOf({small[0], small[1]})), "part0"));
  EXPECT_EQ(MakeContactTable(sum).Body(), MakeContactTable(whole).Body());
  EXPECT_EQ(sum.contacts, whole.contacts);
  EXPECT_GT(whole.contacts, 1000);

  // Areas gathered under different separation limits do not count the same contacts, so Merge must
  // throw rather than add them up.
  ContactOptions other;
  other.separationMin = 3;
  EXPECT_THROW(sum.Merge(CountsOf({small[0]}, other)), std::invalid_argument);

  std::string damaged = ContactCountsText(whole);
  // Picks the first character of the row after the types line, a digit of the first area. It
  // becomes 9, or 8 if it was 9 already, so the text always changes yet still reads as a number,
  // and the checksum is what has to notice.
  char& digit = damaged[damaged.find("\n", damaged.find("types")) + 1];
  digit = digit == '9' ? '8' : '9';
  EXPECT_THROW(ContactCountsFromText(damaged, "damaged"), std::runtime_error);
}

TEST(ContactTerm, TableFileRoundTripsAndRefusesDamage) {
  TempDir dir;
  const ContactTable table = MakeContactTable(CountsOf(small));
  // Frequent contacts attract, unseen ones are capped.
  double low = 0, high = -1e9;
  // The highest value must equal the cap exactly, which shows both that some entry reached it and
  // that none went over.
  for (double v : table.values) low = std::min(low, v), high = std::max(high, v);
  EXPECT_LT(low, -0.5);
  EXPECT_EQ(high, table.cap);

  const std::string path = dir.File("c.term");
  table.Write(path);
  const ContactTable read = ContactTable::Read(path);
  EXPECT_EQ(read.values, table.values);
  EXPECT_EQ(read.Body(), table.Body());
  EXPECT_EQ(TermFileKind(path), "contact");

  std::string text = test::ReadText(path);
  // The name and its space take six characters, so offset 7 is the second character of the value.
  // It becomes 1, or 2 if it was 1, and so always differs from what was written.
  text[text.find("ALA.N ") + 7] = text[text.find("ALA.N ") + 7] == '1' ? '2' : '1';
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read again.
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_THROW(ContactTable::Read(path), std::runtime_error);
}

// The text without its checksum line, changed, then checksummed again: damage the checksum does
// not catch, left to the readers' own checks.
std::string Rewritten(const std::string& text, const std::string& from, const std::string& to) {
  // Cuts at the last "sha256 ", so that the new checksum replaces the old one instead of following
  // it.
  std::string body = text.substr(0, text.rfind("sha256 "));
  const size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // If the search text is absent, the expectation has already failed; skipping the replacement
  // avoids the out_of_range exception that replace would throw at npos.
  if (at != std::string::npos) body.replace(at, from.size(), to);
  return WithChecksum(body);
}

TEST(ContactTerm, CountsAndTableFilesRefuseNumbersThatDoNotFit) {
  const ContactCounts counts = CountsOf({small[0]});
  const std::string text = ContactCountsText(counts);
  // The leading newline makes the match start at a line, and adding 1 steps over it. The types
  // line cut out below keeps its own newline, so it can be joined directly to the first area of
  // the next row.
  const size_t types = text.find("\ntypes ") + 1;
  const size_t rows = text.find('\n', types) + 1;
  const std::string typesLine = text.substr(types, rows - types);
  const std::string firstArea = text.substr(rows, text.find(' ', rows) - rows);
  // The area is searched for together with the types line, since its digits alone might first turn
  // up elsewhere. 4294967297 is 2^32 + 1: cut down to 32 bits it would read as 1, the true count,
  // and the damage would pass unseen.
  struct Case {
    std::string from, to, message;
  } cases[] = {
      {typesLine + firstArea + " ", typesLine + "-1 ", "negative area"},
      {"structures 1\n", "structures 4294967297\n", "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    try {
      ContactCountsFromText(Rewritten(text, c.from, c.to), "damaged");
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("damaged:"), std::string::npos) << e.what();
    }
  }

  TempDir dir;
  const ContactTable table = MakeContactTable(counts);
  // Three ways not to fit: far too large and in exponent form, negative, and 2147483648, which is
  // one more than the largest 32-bit signed integer.
  for (const char* structures : {"1e30", "-1", "2147483648"}) {
    SCOPED_TRACE(structures);
    // The body gets a checksum only because Rewritten expects one to strip; the file ends up with
    // the one computed after the change. "structures 1" is there to be found because the counts
    // come from a single file.
    std::ofstream(dir.File("c.term"), std::ios::binary)
        << Rewritten(WithChecksum(table.Body()), "structures 1\n",
                     std::string("structures ") + structures + "\n");
    try {
      ContactTable::Read(dir.File("c.term"));
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("structures out of range"), std::string::npos)
          << e.what();
    }
  }
}

TEST(ContactTerm, ResidueSharesAddUpAndModelsStayApart) {
  const ContactTable table = MakeContactTable(CountsOf(small));
  const test::ReadResult one = test::Read(Corpus("1ubq.pdb.gz"));
  std::vector<double> shares;
  // Passing the vector asks for the per-residue split, one entry for each residue; the total is
  // the same sum seen from the other side, so the two are compared relative to its size.
  const double total = table.Evaluate(*one.chain, &shares);
  ASSERT_EQ(shares.size(), static_cast<size_t>(one.chain->residueCount));
  double sum = 0;
  for (double s : shares) sum += s;
  EXPECT_NEAR(sum, total, 1e-9 * std::abs(total));
  EXPECT_LT(total, -100);

  // The same structure twice, as two models in one file: each model is tessellated on its own,
  // so the copies lying on top of each other neither touch nor hide each other's faces.
  test::ScratchDir dir;
  // The empty file is written only to obtain a path in the scratch folder; WritePDB then fills it.
  const std::string plain = dir.Write("one.pdb", "");
  ASSERT_EQ(one.chain->WritePDB(plain.c_str()), 1);
  std::string atoms;
  // Only ATOM lines are kept, so no closing record of the single file ends up inside a MODEL
  // block.
  for (const std::string& line : test::Lines(test::ReadText(plain)))
    if (line.rfind("ATOM", 0) == 0) atoms += line + "\n";
  const std::string twice = dir.Write(
      "two.pdb", "MODEL        1\n" + atoms + "ENDMDL\nMODEL        2\n" + atoms + "ENDMDL\n");
  const test::ReadResult two = test::Read(twice);
  // Both models land in one Chain, one after the other, so a single Evaluate call covers the two
  // and must keep them apart itself.
  ASSERT_EQ(two.chain->residueCount, 2 * one.chain->residueCount);
  EXPECT_NEAR(table.Evaluate(*two.chain), 2 * total, 1e-6 * std::abs(total));
}

TEST(ContactTerm, EachContactIsCreditedHalfToEitherResidue) {
  // The two residues of ubiquitin with the most scored contact area between them, each as a chain
  // of its own: every scored contact joins the two, so each holds half the energy, whichever
  // comes first.
  const ContactTable table = MakeContactTable(CountsOf(small));
  const test::ReadResult read = test::Read(Corpus("1ubq.pdb.gz"));
  const Chain& source = *read.chain;
  const ContactAtoms atoms = GatherContactAtoms(source);
  // Sums the contact area for each pair of residues. The contacts are taken at the table's own
  // separation limit, so the chosen pair is one the table really scores.
  std::map<std::pair<int, int>, double> between;
  for (const AtomContact& c : ChainContacts(source, atoms, table.separationMin))
    between[{atoms.residue[c.a], atoms.residue[c.b]}] += c.area;
  const auto most =
      std::max_element(between.begin(), between.end(),
                       [](const auto& x, const auto& y) { return x.second < y.second; });
  // Must come before the iterator is dereferenced: with no contacts the map is empty and
  // max_element returns its end.
  ASSERT_NE(most, between.end());
  const auto [first, second] = most->first;
  for (const bool swapped : {false, true}) {
    Chain pair('*', "pair");
    for (const int i :
         swapped ? std::vector<int>{second, first} : std::vector<int>{first, second}) {
      const int type = source.resType[i];
      std::vector<test::SlotAt> slots;
      // Missing atoms are left out, and each remaining one keeps its slot number, so a gap does
      // not shift later atoms into the wrong slots.
      for (int slot = 0; slot < Chain::aa[type].nAtoms; ++slot) {
        const int a = source.resFirstAtom[i] + slot;
        if (!source.atomMissing[a])
          slots.push_back({slot, source.atomX[a], source.atomY[a], source.atomZ[a]});
      }
      // The chain letter goes with the residue and not with its place in the list, so swapping
      // changes the order of the rows and nothing else.
      test::AppendRow(pair, type, i == first ? 'A' : 'B', source.resNumber[i], slots);
    }
    std::vector<double> shares;
    const double total = table.Evaluate(pair, &shares);
    ASSERT_EQ(shares.size(), 2u);
    // Keeps the comparisons below from passing on nothing: with a total of 0, two zero shares
    // would match at once.
    EXPECT_GT(std::abs(total), 1.0);
    EXPECT_NEAR(shares[0], total / 2, 1e-12 * std::abs(total)) << "swapped " << swapped;
    EXPECT_NEAR(shares[1], total / 2, 1e-12 * std::abs(total)) << "swapped " << swapped;
  }
}

TEST(ContactTerm, TablesForTwoSeparationsShareOneTessellationExactly) {
  // A score holding tables for separation >= 4 and >= 5 measures each structure once; the second
  // table must see exactly the contacts it would have measured itself, in either order, and a
  // changed structure must be measured again.
  ContactOptions farOptions;
  farOptions.separationMin = 5;
  const ContactTable near = MakeContactTable(CountsOf(small));
  const ContactTable far = MakeContactTable(CountsOf(small, farOptions));
  test::ReadResult read = test::Read(Corpus("1ubq.pdb.gz"));
  Chain& chain = *read.chain;
  const ContactAtoms atoms = GatherContactAtoms(chain);
  // The reference values come from contacts measured directly for this limit and handed to
  // Evaluate, independent of what the overload taking a chain reuses.
  const double alone5 =
      far.Evaluate(atoms, ChainContacts(chain, atoms, 5), chain.residueCount, nullptr);
  const double alone4 =
      near.Evaluate(atoms, ChainContacts(chain, atoms, 4), chain.residueCount, nullptr);
  // If the two energies were equal, a table given the other's contacts could not be told from a
  // correct one.
  EXPECT_NE(alone4, alone5);
  // Near, far, then near again covers the change of limit in both directions. The comparisons are
  // exact, since reused contacts must be the same numbers and not merely close.
  EXPECT_EQ(near.Evaluate(chain), alone4);
  EXPECT_EQ(far.Evaluate(chain), alone5);
  EXPECT_EQ(near.Evaluate(chain), alone4);
  // The same Chain object is changed in place, so reuse cannot be decided by the object's
  // identity; the moved coordinate has to be noticed.
  chain.atomX[0] += 0.5;
  const ContactAtoms moved = GatherContactAtoms(chain);
  EXPECT_EQ(far.Evaluate(chain),
            far.Evaluate(moved, ChainContacts(chain, moved, 5), chain.residueCount, nullptr));
}

ProcessRun Pairpot(const TempDir& dir, const std::vector<std::string>& args) {
  return Spawn(dir, PAIRPOT_CLI, args);
}

TEST(ContactTerm, BuildInShardsGivesTheSameFileAsOneRun) {
  TempDir dir;
  std::vector<std::string> whole = {"build", "--kind", "contact",
                                    "-q",    "-o",     dir.File("whole.term")};
  whole.insert(whole.end(), small.begin(), small.end());
  ASSERT_EQ(Pairpot(dir, whole).status, 0);
  // Both runs get the full file list and the shard argument decides which part each one counts.
  // Its first character names the output, so "0/2" writes part0 and "1/2" writes part1.
  for (const char* shard : {"0/2", "1/2"}) {
    std::vector<std::string> part = {
        "build",   "--kind", "contact",      "-q",
        "--shard", shard,    "--counts-out", dir.File(std::string("part") + shard[0])};
    part.insert(part.end(), small.begin(), small.end());
    ASSERT_EQ(Pairpot(dir, part).status, 0) << shard;
  }
  const ProcessRun merged = Pairpot(dir, {"build", "-q", "--from-counts", dir.File("part0"),
                                          dir.File("part1"), "-o", dir.File("merged.term")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  // Compared as whole files, so the header and the checksum must agree as well as the values.
  EXPECT_EQ(test::ReadText(dir.File("merged.term")), test::ReadText(dir.File("whole.term")));

  const ProcessRun info = Pairpot(dir, {"info", dir.File("whole.term")});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("Kind =\t contact"), std::string::npos) << info.out;
  // No separation was given to the build, so this also pins the default of 4.
  EXPECT_NE(info.out.find("Separation min =\t 4"), std::string::npos) << info.out;

  // Options of the pair kinds mean nothing here, and counts carry their own options.
  EXPECT_EQ(Pairpot(dir, {"build", "--kind", "contact", "--bins", "5", "-o", dir.File("x.term"),
                          small[0]})
                .status,
            2);
  // part0 was merged successfully above, so here it is --cap that is refused and not the counts
  // file.
  EXPECT_EQ(Pairpot(dir, {"build", "--cap", "1", "--from-counts", dir.File("part0"), "-o",
                          dir.File("x.term")})
                .status,
            2);
}

}  // namespace
}  // namespace pairpot::testing
