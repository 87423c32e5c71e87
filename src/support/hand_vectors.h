// Versions of a few hot loops written with x86 vector instructions (AVX2, AVX-512), beside a
// portable version of each. The program picks, when it starts, the widest version the
// processor has; every version gives the portable one's numbers bit for bit. The sanitized
// build (ZORBEX_BASELINE_ONLY) and other compilers keep the portable versions only, so that
// the two test runs cover both.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(ZORBEX_BASELINE_ONLY)
#define ZBX_HAND_VECTORS 1
// GCC 12 warns, inside its own AVX-512 intrinsics, about the undefined vectors they start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

// Whether the processor has the instructions (callable before the library's constructors).
inline bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
inline bool ProcessorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

// The two adjacent doubles at a and at b (one 16-byte load each) in one vector: a's, b's.
__attribute__((target("avx512f"), always_inline)) inline __m256d LoadTwoPairs(const double* a,
                                                                              const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}
// The two adjacent doubles at each of eight addresses, as the vector of the first ones and the
// vector of the second ones.
__attribute__((target("avx512f"), always_inline)) inline void
LoadPairs8(const double* const at[8], __m512d& first, __m512d& second) {
    const __m512d even = _mm512_insertf64x4(_mm512_castpd256_pd512(LoadTwoPairs(at[0], at[2])),
                                            LoadTwoPairs(at[4], at[6]), 1);
    const __m512d odd = _mm512_insertf64x4(_mm512_castpd256_pd512(LoadTwoPairs(at[1], at[3])),
                                           LoadTwoPairs(at[5], at[7]), 1);
    first = _mm512_unpacklo_pd(even, odd);
    second = _mm512_unpackhi_pd(even, odd);
}
#endif
