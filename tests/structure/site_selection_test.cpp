#include "structure/site_selection.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/dispatch.h"

namespace {
// Measures at random, with values exactly at each limit and a NaN among them.
struct Measures {
    std::vector<double> d2, proj, b2;
    explicit Measures(int m, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        for (int c = 0; c < m; ++c) {
            d2.push_back(c % 9 == 4 ? 9.0 : 9.0 + 4.0 * uniform(random));
            proj.push_back(c % 7 == 2 ? 0.5 : 0.5 + 2.0 * uniform(random));
            b2.push_back(c % 11 == 6 ? 7.0 : c % 13 == 12 ? NAN : 7.0 + 3.0 * uniform(random));
        }
    }
    SiteMeasures View() const { return {d2.data(), proj.data(), b2.data()}; }
};
const SiteLimits kLimits = {9.0, 0.5, 7.0};
} // namespace

// Near: at most 9 Å² away (9 included); a hit: ahead of 0.5 (excluded) and b² below 7 (7 and NaN
// excluded); indices in site order.
TEST(SelectSites, PicksNearSitesAndHitsInOrder) {
    const int m = 41;
    Measures in(m, 3);
    std::vector<int> near(m + 3), hit(m + 3);
    int nears = -1, hits = -1;
    SelectSites(in.View(), m, kLimits, near.data(), nears, hit.data(), hits);
    std::vector<int> expectNear, expectHit;
    for (int c = 0; c < m; ++c) {
        if (in.d2[c] <= 9.0) expectNear.push_back(c);
        if (in.proj[c] > 0.5 && in.b2[c] < 7.0) expectHit.push_back(c);
    }
    ASSERT_EQ(int(expectNear.size()), nears);
    ASSERT_EQ(int(expectHit.size()), hits);
    EXPECT_EQ(expectNear, std::vector<int>(near.begin(), near.begin() + nears));
    EXPECT_EQ(expectHit, std::vector<int>(hit.begin(), hit.begin() + hits));
}

// The four-site version picks what the one-site version picks, for every block length.
TEST(SelectSites, VectorVersionAgrees) {
    if (!kSelectSitesAvx2 || !ProcessorHas(InstructionSet::Avx2))
        GTEST_SKIP() << "no vector version on this build";
    for (int m : {0, 1, 3, 4, 7, 8, 87, 128}) {
        Measures in(m, 50 + m);
        std::vector<int> near1(m + 3), hit1(m + 3), near2(m + 3), hit2(m + 3);
        int nears1, hits1, nears2, hits2;
        SelectSitesPortable(in.View(), m, kLimits, near1.data(), nears1, hit1.data(), hits1);
        kSelectSitesAvx2(in.View(), m, kLimits, near2.data(), nears2, hit2.data(), hits2);
        ASSERT_EQ(nears1, nears2) << m;
        ASSERT_EQ(hits1, hits2) << m;
        for (int k = 0; k < nears1; ++k) EXPECT_EQ(near1[k], near2[k]) << m;
        for (int k = 0; k < hits1; ++k) EXPECT_EQ(hit1[k], hit2[k]) << m;
    }
}
