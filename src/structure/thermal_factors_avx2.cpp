// ThermalFactors for processors with AVX2, four sites at a time. Whole runs of B 10 keV into
// Si at 7°: about 3 % faster than the portable loop (interleaved runs, medians of 11 and 15
// pairs; see docs/performance.md).
#include "structure/thermal_factors.h"

#include "structure/thermal.h"
#include "support/x86_vectors.h"

#ifdef ZBX_HAND_VECTORS
#define ZBX_AVX2 __attribute__((target("avx2"), always_inline)) inline
namespace {
// ThermalTable[u >> 13] for the draws u of one component of four sites, 4 apart in the block:
// four scalar loads (a gather instruction is slower here).
ZBX_AVX2 __m256d Quantiles(const double* table, const int32_t* u) {
    return _mm256_setr_pd(table[u[0] >> 13], table[u[4] >> 13], table[u[8] >> 13],
                          table[u[12] >> 13]);
}
ZBX_AVX2 __m256d SignedQuantiles(const double* table, const int32_t* u, __m128i sign) {
    const __m128i negative = _mm_cmpgt_epi32(_mm_set1_epi32(1073741823), sign);
    const __m256i flip = _mm256_and_si256(_mm256_cvtepi32_epi64(negative),
                                          _mm256_set1_epi64x(int64_t(uint64_t(1) << 63)));
    return _mm256_xor_pd(Quantiles(table, u), _mm256_castsi256_pd(flip));
}
// Lanes 0..3 of s0 permuted by from0, those set in the blend mask `last` taken instead from s1
// permuted by from1.
template <int last>
ZBX_AVX2 __m128i PickSigns(__m256i s0, __m256i s1, __m256i from0, __m256i from1) {
    return _mm256_castsi256_si128(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(s0, from0),
                                                     _mm256_permutevar8x32_epi32(s1, from1), last));
}
} // namespace

// Four sites at a time: the signs of each component picked out of the block into one vector
// and compared at once, the quantiles and amplitudes loaded one by one into vectors.
namespace {
__attribute__((target("avx2"))) void ThermalFactorsAvx2(const ThermalBlock& in, int m,
                                                        double* amplitude, double* qx, double* qy,
                                                        double* qz) {
    // The signs of sites c..c+3 are s0 = signs[3c..3c+7] = x0 y0 z0 x1 y1 z1 x2 y2 and
    // s1 = signs[3c+4..3c+11] = y1 z1 x2 y2 z2 x3 y3 z3.
    const __m256i pickX0 = _mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0);
    const __m256i pickY0 = _mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0);
    const __m256i pickZ0 = _mm256_setr_epi32(2, 5, 0, 0, 0, 0, 0, 0);
    const __m256i pickX1 = _mm256_setr_epi32(0, 0, 0, 5, 0, 0, 0, 0);
    const __m256i pickY1 = _mm256_setr_epi32(0, 0, 0, 6, 0, 0, 0, 0);
    const __m256i pickZ1 = _mm256_setr_epi32(0, 0, 4, 7, 0, 0, 0, 0);
    const __m256d scale = _mm256_set1_pd(kDrawScale);
    int c = 0;
    for (; c + 4 <= m; c += 4) {
        const int32_t* u = in.Uniforms + 4 * c;
        const int32_t* s = in.Signs + 3 * c;
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4));
        const __m128i sX = PickSigns<0x8>(s0, s1, pickX0, pickX1);
        const __m128i sY = PickSigns<0x8>(s0, s1, pickY0, pickY1);
        const __m128i sZ = PickSigns<0xC>(s0, s1, pickZ0, pickZ1);

        // The species: A where value·2^-24 < fractionA (four compared at once); the amplitude
        // of each site picked one by one.
        const __m256d draw =
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_setr_epi32(u[0], u[4], u[8], u[12])), scale);
        const int isA =
            _mm256_movemask_pd(_mm256_cmp_pd(draw, _mm256_loadu_pd(in.FractionA + c), _CMP_LT_OQ));
        const int* A = in.SpeciesA + c;
        const int* B = in.SpeciesB + c;
        const double* amplitudes = in.Table + kThermalQuantiles;
        _mm256_storeu_pd(amplitude + c, _mm256_setr_pd(amplitudes[isA & 1 ? A[0] : B[0]],
                                                       amplitudes[isA & 2 ? A[1] : B[1]],
                                                       amplitudes[isA & 4 ? A[2] : B[2]],
                                                       amplitudes[isA & 8 ? A[3] : B[3]]));
        _mm256_storeu_pd(qx + c, SignedQuantiles(in.Table, u + 1, sX));
        _mm256_storeu_pd(qy + c, SignedQuantiles(in.Table, u + 2, sY));
        _mm256_storeu_pd(qz + c, SignedQuantiles(in.Table, u + 3, sZ));
    }
    ThermalFactorsFrom(in, c, m, amplitude, qx, qy, qz);
}
} // namespace

const ThermalFactorsKernel kThermalFactorsAvx2 = ThermalFactorsAvx2;
#else
const ThermalFactorsKernel kThermalFactorsAvx2 = nullptr;
#endif
