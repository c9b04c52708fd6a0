// The bulk steps of the pair walk against their one-at-a-time meaning.
#include "pairs/candidate_flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace pairpot {
namespace {

// Segments of every length around the eight flags listed at a time (0 to 20 atoms, a whole
// byte, one over, two bytes), with flags at random and in runs, and up to 64 rows.
TEST(CandidateFlags, KeptCandidatesAreListedSegmentByRowByColumn) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % (trial < 200 ? 6 : 64));
    std::vector<int> start{0};
    const int segments = 1 + static_cast<int>(rng() % 12);
    for (int s = 0; s < segments; ++s) start.push_back(start.back() + static_cast<int>(rng() % 21));
    const int length = start.back();
    std::vector<unsigned char> keep(static_cast<size_t>(rows) * length + keptSlack);
    const unsigned density = 1 + rng() % 4;  // one in density kept, or all when 1
    for (size_t c = 0; c < static_cast<size_t>(rows) * length; ++c) keep[c] = rng() % density == 0;
    // Bytes past the last row are read but never listed.
    for (int c = 0; c < keptSlack; ++c) keep[static_cast<size_t>(rows) * length + c] = 1;

    std::vector<int> want;
    for (int s = 0; s < segments; ++s)
      for (int r = 0; r < rows; ++r)
        for (int j = start[s]; j < start[s + 1]; ++j)
          if (keep[static_cast<size_t>(r) * length + j]) want.push_back(r << 16 | j);
    std::vector<int> kept(static_cast<size_t>(rows) * length + keptSlack, -1);
    const int found = ListKeptCandidates(keep.data(), length, rows, start.data(), segments,
                                         kept.data());
    kept.resize(found);
    ASSERT_EQ(kept, want) << "trial " << trial;
  }
}

// The flags: range (strictly below), separation both ways, only columns after the row; and the
// squared distance the caller forms again lands on the same side of the range.
TEST(CandidateFlags, FlagsFollowRangeSeparationAndRowOrder) {
  const double x[] = {0, 1, 2, 3, 0, 0.1, 5};
  const double y[] = {0, 0, 0, 0, 0, 0.2, 0};
  const double z[] = {0, 0, 0, 0, 3, 0.3, 0};
  const int residue[] = {10, 10, 13, 7, 14, 12, 30};
  const int length = 7, rows = 2;
  std::vector<unsigned char> keep(rows * length + keptSlack);
  std::vector<double> squared(rows * length);
  FlagCandidates(CandidateColumns{x, y, z, residue, length, rows}, 3, 9.0, keep.data(),
                 squared.data());
  // Row 0 (residue 10 at the origin): column 2 at d2 4, 3 residues on; column 3 at d2 9 is out
  // of range (not below 9); column 4 at d2 9 likewise; column 5 only 2 residues on; column 6 at
  // d2 25 out of range. Row 1 (residue 10 at x 1): columns 2 (d2 1) and 3 (d2 4, 3 residues
  // back) kept; column 4 at d2 10 out.
  const std::vector<unsigned char> want = {0, 0, 1, 0, 0, 0, 0,  //
                                           0, 0, 1, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<unsigned char>(keep.begin(), keep.begin() + rows * length), want);
  // The squared distances the walk bins by, every candidate's (kept or not).
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < length; ++j) {
      const double dx = x[r] - x[j], dy = y[r] - y[j], dz = z[r] - z[j];
      EXPECT_EQ(squared[r * length + j], dx * dx + dy * dy + dz * dz) << r << ' ' << j;
    }
}

// The one-pass listing (where the processor has it) against flagging then listing: the same
// tags in the same order and the same squared distances, bit for bit, over neighbourhoods of
// every length around the eight lanes, rows up to 64, coordinates on a grid (so distances fall
// exactly on the range's end), a coordinate that is not a number, and separations of 0 and more.
TEST(CandidateFlags, OnePassListingEqualsFlaggingThenListing) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> grid(-8, 8);
  for (int trial = 0; trial < 400; ++trial) {
    const int rows = 1 + static_cast<int>(rng() % (trial < 300 ? 9 : 64));
    const int length = rows + static_cast<int>(rng() % 40);
    std::vector<double> x(length), y(length), z(length);
    std::vector<int> residue(length);
    for (int j = 0; j < length; ++j) {
      x[j] = 0.5 * grid(rng), y[j] = 0.5 * grid(rng), z[j] = 0.5 * grid(rng);
      residue[j] = static_cast<int>(rng() % 12);
    }
    if (trial % 7 == 0) x[rng() % length] = std::nan("");
    const int apart = static_cast<int>(rng() % 4);
    const double end2 = 4.0 * (1 + rng() % 6);
    const CandidateColumns columns{x.data(), y.data(), z.data(), residue.data(), length, rows};
    const size_t cells = static_cast<size_t>(rows) * length;

    std::vector<unsigned char> keep(cells + keptSlack);
    std::vector<double> squared(cells);
    FlagCandidates(columns, apart, end2, keep.data(), squared.data());
    const int whole[2] = {0, length};
    std::vector<int> want(cells + keptSlack);
    want.resize(ListKeptCandidates(keep.data(), length, rows, whole, 1, want.data()));

    std::vector<int> kept(cells + keptSlack);
    std::vector<double> keptSquared(cells + keptSlack);
    const int found = ListCandidatesWide(columns, apart, end2, kept.data(), keptSquared.data());
    if (found < 0) continue;  // not on this processor: the walk flags, then lists
    kept.resize(found);
    ASSERT_EQ(kept, want) << "trial " << trial;
    for (int s = 0; s < found; ++s) {
      const size_t at = static_cast<size_t>(kept[s] >> 16) * length + (kept[s] & 0xffff);
      ASSERT_EQ(keptSquared[s], squared[at]) << "trial " << trial << ", pair " << s;
    }
  }
}

}  // namespace
}  // namespace pairpot
