// The x86 vector intrinsics for the kernels written for one instruction set (files named
// *_avx2.cpp, *_avx512.cpp; include only under ZBX_HAND_VECTORS), and loads they share.
#pragma once

#include "support/dispatch.h"

#ifdef ZBX_HAND_VECTORS
// GCC 12 warns, inside its own intrinsics, about the undefined vectors they start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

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
