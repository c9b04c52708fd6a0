// Functions marked PAIRPOT_WIDE_VECTORS are built twice, for AVX2 and for any x86-64, and the
// loader picks the one the processor runs. The geometry's vector loops use no fused multiply-adds
// in either build, so every lane rounds as the plain loop does and no area depends on the choice.
// Clang and the sanitizer builds take the plain build only.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__)
#define PAIRPOT_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define PAIRPOT_WIDE_VECTORS
#endif
