// Built for the widest vectors the processor offers, chosen once at load: the loop is the same
// branch-free arithmetic whichever is taken, and it rounds every step (this file is compiled
// without contracting to fused multiply-adds), so the flags never depend on the choice.
#include "pairs/candidate_flags.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pairpot {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define PAIRPOT_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define PAIRPOT_MASKED_VECTORS 1
#else
#define PAIRPOT_WIDE_VECTORS
#endif

PAIRPOT_WIDE_VECTORS
void FlagCandidates(const CandidateColumns& columns, int apart, double end2, unsigned char* keep,
                    double* squared) {
  const double* __restrict gx = columns.x;
  const double* __restrict gy = columns.y;
  const double* __restrict gz = columns.z;
  const int* __restrict gr = columns.residue;
  const int length = columns.length;
  for (int r = 0; r < columns.rows; ++r) {
    const double px = gx[r], py = gy[r], pz = gz[r];
    const int pr = gr[r];
    unsigned char* __restrict row = keep + static_cast<size_t>(r) * length;
    double* __restrict rowSquared = squared + static_cast<size_t>(r) * length;
    for (int j = 0; j < length; ++j) {
      const double dx = px - gx[j], dy = py - gy[j], dz = pz - gz[j];
      const double d2 = dx * dx + dy * dy + dz * dz;
      const int separation = gr[j] - pr;
      rowSquared[j] = d2;
      row[j] = (d2 < end2) & ((separation >= apart) | (separation <= -apart)) & (j > r);
    }
  }
}

namespace {

// For each pattern of eight flags: the positions of the set ones, in order, and their number.
struct SetBits {
  std::array<uint8_t, 8> position;
  int count;
};
constexpr std::array<SetBits, 256> MakeSetBits() {
  std::array<SetBits, 256> table{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    int count = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (pattern >> bit & 1) table[pattern].position[count++] = static_cast<uint8_t>(bit);
    table[pattern].count = count;
  }
  return table;
}
constexpr std::array<SetBits, 256> setBits = MakeSetBits();

// Eight 0/1 flags as the bits of one byte, the first flag lowest.
inline unsigned PackFlags(const unsigned char* flags) {
  uint64_t word;
  std::memcpy(&word, flags, sizeof word);
  // Each flag's byte moved into the top byte at its own bit; no two partial products carry
  // into one another, as every byte holds 0 or 1.
  return static_cast<unsigned>((word * 0x0102040810204080ULL) >> 56);
}

}  // namespace

// Eight flags at a time through a table of their set bits rather than one test per flag: the
// segments are short and their kept candidates as good as random, so a loop over the flags
// themselves would carry its count from one candidate to the next.
int ListKeptCandidates(const unsigned char* keep, int length, int rows, const int* segmentStart,
                       int segments, int* kept) {
  int found = 0;
  for (int s = 0; s < segments; ++s) {
    const int from = segmentStart[s], to = segmentStart[s + 1];
    if (to - from <= 8) {
      // Most neighbour cells hold at most eight atoms: one step per row, its mask set once.
      const unsigned valid = (1u << (to - from)) - 1;
      const unsigned char* row = keep + from;
      for (int r = 0; r < rows; ++r, row += length) {
        const SetBits& set = setBits[PackFlags(row) & valid];
        const int tag = r << 16 | from;
        for (int k = 0; k < 8; ++k) kept[found + k] = tag + set.position[k];
        found += set.count;
      }
      continue;
    }
    for (int r = 0; r < rows; ++r) {
      const unsigned char* row = keep + static_cast<size_t>(r) * length;
      const int rowTag = r << 16;
      for (int j = from; j < to; j += 8) {
        const int valid = to - j < 8 ? to - j : 8;
        const SetBits& set = setBits[PackFlags(row + j) & ((1u << valid) - 1)];
        for (int k = 0; k < 8; ++k) kept[found + k] = rowTag | (j + set.position[k]);
        found += set.count;
      }
    }
  }
  return found;
}

#if defined(PAIRPOT_MASKED_VECTORS)
namespace {

// Eight candidates a step: their flags become a mask, and the kept ones' distances and tags are
// compressed to the front of a vector and stored whole at the list's end (the lanes past the
// kept ones land in the slack and are overwritten by the next step). The distance is formed as
// FlagCandidates forms it, step by step, so every kept pair and its bits are the same.
__attribute__((target("avx512f,avx512vl,avx512dq"))) int ListCandidates512(
    const CandidateColumns& columns, int apart, double end2, int* kept, double* keptSquared) {
  const double* gx = columns.x;
  const double* gy = columns.y;
  const double* gz = columns.z;
  const int* gr = columns.residue;
  const int length = columns.length;
  const __m512d limit = _mm512_set1_pd(end2);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i apartUp = _mm256_set1_epi32(apart), apartDown = _mm256_set1_epi32(-apart);
  int found = 0;
  for (int r = 0; r < columns.rows; ++r) {
    const __m512d px = _mm512_set1_pd(gx[r]), py = _mm512_set1_pd(gy[r]),
                  pz = _mm512_set1_pd(gz[r]);
    const __m256i pr = _mm256_set1_epi32(gr[r]);
    const __m256i row = _mm256_set1_epi32(r);
    const __m256i rowTag = _mm256_set1_epi32(r << 16);
    for (int j = 0; j < length; j += 8) {
      const __mmask8 valid =
          length - j >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (length - j)) - 1);
      const __m512d dx = _mm512_sub_pd(px, _mm512_maskz_loadu_pd(valid, gx + j));
      const __m512d dy = _mm512_sub_pd(py, _mm512_maskz_loadu_pd(valid, gy + j));
      const __m512d dz = _mm512_sub_pd(pz, _mm512_maskz_loadu_pd(valid, gz + j));
      const __m512d d2 = _mm512_add_pd(
          _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
      const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(j), lanes);
      const __m256i separation = _mm256_sub_epi32(_mm256_maskz_loadu_epi32(valid, gr + j), pr);
      const __mmask8 keep =
          valid & _mm512_cmp_pd_mask(d2, limit, _CMP_LT_OQ) &
          (_mm256_cmpge_epi32_mask(separation, apartUp) |
           _mm256_cmple_epi32_mask(separation, apartDown)) &
          _mm256_cmpgt_epi32_mask(column, row);
      _mm512_storeu_pd(keptSquared + found, _mm512_maskz_compress_pd(keep, d2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + found),
                          _mm256_maskz_compress_epi32(keep, _mm256_or_si256(rowTag, column)));
      found += __builtin_popcount(keep);
    }
  }
  return found;
}

}  // namespace
#endif

int ListCandidatesWide(const CandidateColumns& columns, int apart, double end2, int* kept,
                       double* keptSquared) {
#if defined(PAIRPOT_MASKED_VECTORS)
  static const bool available = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512dq");
  if (available) return ListCandidates512(columns, apart, end2, kept, keptSquared);
#else
  (void)columns, (void)apart, (void)end2, (void)kept, (void)keptSquared;
#endif
  return -1;
}

}  // namespace pairpot
