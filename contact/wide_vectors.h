// Functions marked PAIRPOT_WIDE_VECTORS are built twice, for AVX2 and for any x86-64, and the
// loader picks the one the processor runs. The geometry's vector loops use no fused multiply-adds
// in either build, so every lane rounds as the plain loop does and no area depends on the choice.
// Clang and the sanitizer builds take the plain build only.
//
// Where PAIRPOT_MASKED_VECTORS is defined, functions marked PAIRPOT_MASKED_TARGET use 512-bit
// vectors with masks (to list what a loop keeps in the pass that finds it); they run only when
// MaskedVectors() says the processor has them, and otherwise the plain loops do the same work.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#include <immintrin.h>
#define PAIRPOT_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#define PAIRPOT_MASKED_VECTORS 1
#define PAIRPOT_MASKED_TARGET __attribute__((target("avx512f,avx512vl,avx512dq")))
#else
#define PAIRPOT_WIDE_VECTORS
#endif

namespace pairpot {

inline bool MaskedVectors() {
#if defined(PAIRPOT_MASKED_VECTORS)
  static const bool available = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512dq");
  return available;
#else
  return false;
#endif
}

}  // namespace pairpot
