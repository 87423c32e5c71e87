#include "density/cell_interpolation.h"

// The vector version is chosen when the program starts, on processors with AVX-512; the
// sanitized build (ZORBEX_BASELINE_ONLY) tests the other.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(ZORBEX_BASELINE_ONLY)
#define ZBX_WIDE_CELLS 1
// GCC 12 warns, inside its own AVX-512 intrinsics, about the undefined vectors they start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

void InterpolateCellsPortable(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    for (int n = 0; n < count; ++n) out[n] = table.Interpolate(cells[n]);
}

#ifdef ZBX_WIDE_CELLS
bool InterpolateCellsWideAvailable() {
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports("avx512f");
}

namespace {
#define ZBX_AVX512 __attribute__((target("avx512f"), always_inline)) inline
// The two corners at offset of cells a and b (one 16-byte load each) in one vector.
ZBX_AVX512 __m256d TwoPairs(const EDT::Cell* cells, size_t offset, int a, int b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(cells[a].Base + offset)),
                                _mm_loadu_pd(cells[b].Base + offset), 1);
}
// The corners (i + p, j + q, k) and (i + p, j + q, k + 1) of eight cells, offset apart from
// (i, j, k): adjacent in the table, so one load per cell, turned into the vectors of the k and
// k + 1 corners.
ZBX_AVX512 void CornerPairs(const EDT::Cell* cells, size_t offset, __m512d& atK, __m512d& atK1) {
    const __m512d even = _mm512_insertf64x4(_mm512_castpd256_pd512(TwoPairs(cells, offset, 0, 2)),
                                            TwoPairs(cells, offset, 4, 6), 1);
    const __m512d odd = _mm512_insertf64x4(_mm512_castpd256_pd512(TwoPairs(cells, offset, 1, 3)),
                                           TwoPairs(cells, offset, 5, 7), 1);
    atK = _mm512_unpacklo_pd(even, odd);
    atK1 = _mm512_unpackhi_pd(even, odd);
}
ZBX_AVX512 __m512d Lerp(__m512d a, __m512d b, __m512d f) {
    return _mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), f));
}
} // namespace

// Eight cells at a time, in EDT::Interpolate's operations; a group with an empty corner (at
// most kDensityFloor) goes through EDT::Interpolate, which fills such corners.
__attribute__((target("avx512f"))) void
InterpolateCellsWide(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    const size_t X = size_t(table.StrideX), Y = size_t(table.StrideY);
    const __m512d floor = _mm512_set1_pd(kDensityFloor);
    const __m512d zero = _mm512_setzero_pd();
    const __m512i fractions = _mm512_setr_epi64(0, 4, 8, 12, 16, 20, 24, 28); // 4 doubles apart
    static_assert(sizeof(EDT::Cell) == 4 * sizeof(double), "cell layout");
    int n = 0;
    for (; n + 8 <= count; n += 8) {
        const EDT::Cell* c = cells + n;
        __m512d g000, g001, g010, g011, g100, g101, g110, g111;
        CornerPairs(c, 0, g000, g001);
        CornerPairs(c, Y, g010, g011);
        CornerPairs(c, X, g100, g101);
        CornerPairs(c, X + Y, g110, g111);
        const __m512d low =
            _mm512_min_pd(_mm512_min_pd(_mm512_min_pd(g000, g001), _mm512_min_pd(g010, g011)),
                          _mm512_min_pd(_mm512_min_pd(g100, g101), _mm512_min_pd(g110, g111)));
        if (_mm512_cmp_pd_mask(low, floor, _CMP_LE_OQ) != 0) {
            for (int k = 0; k < 8; ++k) out[n + k] = table.Interpolate(c[k]);
            continue;
        }
        const double* f = c->Fraction;
        const __m512d fx = _mm512_i64gather_pd(fractions, f, 8);
        const __m512d fy = _mm512_i64gather_pd(fractions, f + 1, 8);
        const __m512d fz = _mm512_i64gather_pd(fractions, f + 2, 8);
        const __m512d c0 = Lerp(Lerp(g000, g100, fx), Lerp(g010, g110, fx), fy);
        const __m512d c1 = Lerp(Lerp(g001, g101, fx), Lerp(g011, g111, fx), fy);
        const __m512d result = Lerp(c0, c1, fz);
        _mm512_storeu_pd(out + n, _mm512_mask_blend_pd(_mm512_cmp_pd_mask(result, zero, _CMP_LE_OQ),
                                                       result, floor));
    }
    for (; n < count; ++n) out[n] = table.Interpolate(cells[n]);
}

namespace {
using CellsFunction = void (*)(const EDT&, const EDT::Cell*, int, double*);
const CellsFunction kCells =
    InterpolateCellsWideAvailable() ? InterpolateCellsWide : InterpolateCellsPortable;
} // namespace

void InterpolateCells(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    kCells(table, cells, count, out);
}
#else
bool InterpolateCellsWideAvailable() {
    return false;
}
void InterpolateCellsWide(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    InterpolateCellsPortable(table, cells, count, out);
}
void InterpolateCells(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    InterpolateCellsPortable(table, cells, count, out);
}
#endif
