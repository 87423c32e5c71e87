// InterpolateCells for processors with AVX-512, eight cells at a time. Whole runs of B 10 keV
// into Si at 7°: 1 to 1.5 % faster than the portable loop in three interleaved series, and a
// build without it 3.7 % slower; see docs/performance.md.
#include "density/cell_interpolation.h"

#include "support/x86_vectors.h"

#ifdef ZBX_HAND_VECTORS
#define ZBX_AVX512 __attribute__((target("avx512f"), always_inline)) inline
namespace {
// The corners (i + p, j + q, k) and (i + p, j + q, k + 1) of eight cells, offset apart from
// (i, j, k): adjacent in the table, so one load per cell.
ZBX_AVX512 void CornerPairs(const EDT::Cell* cells, size_t offset, __m512d& atK, __m512d& atK1) {
    const double* at[8];
    for (int k = 0; k < 8; ++k) at[k] = cells[k].Base + offset;
    LoadPairs8(at, atK, atK1);
}
ZBX_AVX512 __m512d Lerp(__m512d a, __m512d b, __m512d f) {
    return _mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), f));
}
} // namespace

// Eight cells at a time, in EDT::Interpolate's operations; a group with an empty corner (at
// most kDensityFloor) goes through EDT::Interpolate, which fills such corners.
namespace {
__attribute__((target("avx512f"))) void
InterpolateCellsAvx512(const EDT& table, const EDT::Cell* cells, int count, double* out) {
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
} // namespace

const InterpolateCellsKernel kInterpolateCellsAvx512 = InterpolateCellsAvx512;
#else
const InterpolateCellsKernel kInterpolateCellsAvx512 = nullptr;
#endif
