#include "structure/site_selection.h"

#include "support/hand_vectors.h"

namespace {
// Branch-free: each index is written, and the count moves on only when it is picked.
inline void SelectFrom(const SiteMeasures& in, int c0, int m, const SiteLimits& limits, int* near,
                       int& nears, int* hit, int& hits) {
    for (int c = c0; c < m; ++c) {
        near[nears] = c;
        nears += in.Distance2[c] <= limits.Near2;
        hit[hits] = c;
        hits += (limits.Ahead < in.Projection[c]) & (in.Impact2[c] < limits.Impact2);
    }
}
} // namespace

void SelectSitesPortable(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                         int& nears, int* hit, int& hits) {
    nears = hits = 0;
    SelectFrom(in, 0, m, limits, near, nears, hit, hits);
}

#ifdef ZBX_HAND_VECTORS
bool SelectSitesVectorAvailable() {
    return ProcessorHasAvx2();
}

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
__attribute__((target("avx2,popcnt"))) void SelectSitesVector(const SiteMeasures& in, int m,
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
    SelectFrom(in, c, m, limits, near, n, hit, h);
    nears = n;
    hits = h;
}

namespace {
using SelectFunction = void (*)(const SiteMeasures&, int, const SiteLimits&, int*, int&, int*,
                                int&);
const SelectFunction kSelect =
    SelectSitesVectorAvailable() ? SelectSitesVector : SelectSitesPortable;
} // namespace

void SelectSites(const SiteMeasures& in, int m, const SiteLimits& limits, int* near, int& nears,
                 int* hit, int& hits) {
    kSelect(in, m, limits, near, nears, hit, hits);
}
#else
bool SelectSitesVectorAvailable() {
    return false;
}
void SelectSitesVector(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                       int& nears, int* hit, int& hits) {
    SelectSitesPortable(in, m, limits, near, nears, hit, hits);
}
void SelectSites(const SiteMeasures& in, int m, const SiteLimits& limits, int* near, int& nears,
                 int* hit, int& hits) {
    SelectSitesPortable(in, m, limits, near, nears, hit, hits);
}
#endif
