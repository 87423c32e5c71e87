// AddPathPotential for processors with AVX-512, eight points at a time. Whole runs of B 10 keV
// into Si at 7°: about 4 % faster than the portable loop compiled for AVX2 (interleaved runs,
// medians of 9 and 11 pairs; see docs/performance.md).
#include "stopping/path_potential.h"

#include "support/x86_vectors.h"

#ifdef ZBX_HAND_VECTORS

// Eight points at a time, the last ones under a mask: on processors whose divider takes eight
// lanes at once this halves the cost of the square roots and divisions, which bound the loop.
// The two table entries of a point are adjacent, so they come in one load.
namespace {
__attribute__((target("avx512f"))) void AddPathPotentialAvx512(const PathPoints& points,
                                                               const std::vector<Vector>& atoms,
                                                               const double* phi,
                                                               double* potential) {
    constexpr __mmask8 kAll = 0xFF;
    const __m512d scale = _mm512_set1_pd(kPotentialPointsPerAngstrom);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d end = _mm512_set1_pd(kPotentialLastCell + 1); // t below it: cells 0..997
    const __m256i last = _mm256_set1_epi32(kPotentialLastCell);
    const __m256i zero = _mm256_setzero_si256();
    for (const Vector& atom : atoms) {
        const __m512d ax = _mm512_set1_pd(atom.x), ay = _mm512_set1_pd(atom.y),
                      az = _mm512_set1_pd(atom.z);
        for (int n = 0; n < points.Count; n += 8) {
            const int left = points.Count - n;
            const __mmask8 lanes = left >= 8 ? kAll : __mmask8((1u << left) - 1);
            const __m512d dx = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.X + n), ax);
            const __m512d dy = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.Y + n), ay);
            const __m512d dz = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.Z + n), az);
            const __m512d d2 = _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
            const __m512d R = _mm512_sqrt_pd(d2);
            const __m512d inverseR = _mm512_div_pd(one, R);
            const __m512d t = _mm512_mul_pd(R, scale);
            // Cells 0..997 take part; the others (and a distance too large to convert) add
            // nothing, and read the table within its bounds.
            const __mmask8 inside = _mm512_mask_cmp_pd_mask(lanes, t, end, _CMP_LT_OQ);
            const __m256i cell = _mm512_cvttpd_epi32(t);
            alignas(32) int index[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                               _mm256_min_epi32(_mm256_max_epi32(cell, zero), last));
            const double* at[8];
            for (int k = 0; k < 8; ++k) at[k] = phi + index[k];
            __m512d lower, upper;
            LoadPairs8(at, lower, upper);
            const __m512d fraction = _mm512_sub_pd(t, _mm512_cvtepi32_pd(cell));
            const __m512d value =
                _mm512_add_pd(lower, _mm512_mul_pd(_mm512_sub_pd(upper, lower), fraction));
            const __m512d sum = _mm512_maskz_loadu_pd(lanes, potential + n);
            _mm512_mask_storeu_pd(
                potential + n, lanes,
                _mm512_mask_add_pd(sum, inside, sum, _mm512_mul_pd(value, inverseR)));
        }
    }
}
} // namespace

const PathPotentialKernel kPathPotentialAvx512 = AddPathPotentialAvx512;
#else
const PathPotentialKernel kPathPotentialAvx512 = nullptr;
#endif
