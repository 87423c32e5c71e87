// SelectSites for processors with AVX2, four sites at a time. Whole runs of B 10 keV into Si
// at 7°: about 2 % faster than the portable loop (interleaved runs: medians of 1.3, 2.1 and
// 2.1 % in three series of 9 to 15 pairs; see docs/performance.md).
#include "structure/site_selection.h"

#include "support/x86_vectors.h"

#ifdef ZBX_HAND_VECTORS
namespace {
// For each 4-bit mask, the lanes whose bit is set, first to last (the rest 0).
struct CompressTable {
    alignas(16) int lanes[16][4] = {};
    constexpr CompressTable() {
        for (int mask = 0; mask < 16; ++mask) {
            int k = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (mask & (1 << lane)) lanes[mask][k++] = lane;
        }
    }
};
constexpr CompressTable kCompress;
} // namespace

// Four sites at a time: both tests as masks, the picked indices written as one vector of four
// (of which the count moves on by the number picked).
namespace {
__attribute__((target("avx2,popcnt"))) void SelectSitesAvx2(const SiteMeasures& in, int m,
                                                            const SiteLimits& limits, int* near,
                                                            int& nears, int* hit, int& hits) {
    const __m256d near2 = _mm256_set1_pd(limits.Near2);
    const __m256d ahead = _mm256_set1_pd(limits.Ahead);
    const __m256d impact2 = _mm256_set1_pd(limits.Impact2);
    int n = 0, h = 0, c = 0;
    for (; c + 4 <= m; c += 4) {
        const __m256d d2 = _mm256_loadu_pd(in.Distance2 + c);
        const __m256d proj = _mm256_loadu_pd(in.Projection + c);
        const __m256d b2 = _mm256_loadu_pd(in.Impact2 + c);
        const int nearMask = _mm256_movemask_pd(_mm256_cmp_pd(d2, near2, _CMP_LE_OQ));
        const int hitMask = _mm256_movemask_pd(_mm256_and_pd(
            _mm256_cmp_pd(ahead, proj, _CMP_LT_OQ), _mm256_cmp_pd(b2, impact2, _CMP_LT_OQ)));
        const __m128i first = _mm_set1_epi32(c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(near + n),
                         _mm_add_epi32(first, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                  kCompress.lanes[nearMask]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hit + h),
                         _mm_add_epi32(first, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                  kCompress.lanes[hitMask]))));
        n += __builtin_popcount(nearMask);
        h += __builtin_popcount(hitMask);
    }
    SelectSitesFrom(in, c, m, limits, near, n, hit, h);
    nears = n;
    hits = h;
}
} // namespace

const SelectSitesKernel kSelectSitesAvx2 = SelectSitesAvx2;
#else
const SelectSitesKernel kSelectSitesAvx2 = nullptr;
#endif
