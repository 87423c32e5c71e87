// Pearson densities of every type from one equation, and the dual-Pearson fit: it recovers a
// profile made of two known shapes, and returns a distribution for any profile it is given.
#include "stats/dual_pearson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
// Mean, straggle, skewness and kurtosis of a binned density.
PearsonShape MomentsOf(const std::vector<double>& f, double width) {
    double m0 = 0, m1 = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        m0 += f[i];
        m1 += f[i] * (i + 0.5) * width;
    }
    PearsonShape s;
    s.Mean = m1 / m0;
    double v = 0, k3 = 0, k4 = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        const double d = (i + 0.5) * width - s.Mean;
        v += f[i] * d * d;
        k3 += f[i] * d * d * d;
        k4 += f[i] * d * d * d * d;
    }
    v /= m0;
    s.Straggle = std::sqrt(v);
    s.Skewness = k3 / m0 / std::pow(v, 1.5);
    s.Kurtosis = k4 / m0 / (v * v);
    return s;
}
} // namespace

// Each shape's density has the moments it was made from (a fine grid, wide enough to hold the
// tails): the Gaussian (β = 3, γ = 0), a bounded type I, type IV with a long tail, a type VI
// bounded on one side.
TEST(DualPearson, DensitiesOfEveryTypeHaveTheirMoments) {
    const PearsonShape shapes[] = {
        {100, 20, 0.0, 3.0},  // Gaussian
        {100, 20, 0.3, 2.6},  // type I: c1² − 4c0c2 > 0, c2 < 0
        {80, 15, 1.0, 6.0},   // type IV
        {150, 15, -0.8, 4.5}, // type IV, skewed towards the surface
        {60, 10, 1.0, 4.6},   // near type VI
    };
    for (const PearsonShape& s : shapes) {
        const std::vector<double> f = PearsonDensity(s, 1000, 0.4);
        double sum = 0;
        for (double v : f) {
            ASSERT_TRUE(std::isfinite(v) && v >= 0);
            sum += v * 0.4;
        }
        EXPECT_NEAR(1.0, sum, 1e-9);
        const PearsonShape m = MomentsOf(f, 0.4);
        EXPECT_NEAR(s.Mean, m.Mean, 0.01 * s.Straggle) << s.Skewness << " " << s.Kurtosis;
        EXPECT_NEAR(s.Straggle, m.Straggle, 0.01 * s.Straggle) << s.Skewness << " " << s.Kurtosis;
        EXPECT_NEAR(s.Skewness, m.Skewness, 0.03) << s.Skewness << " " << s.Kurtosis;
        EXPECT_NEAR(s.Kurtosis, m.Kurtosis, 0.08 * s.Kurtosis) << s.Skewness << " " << s.Kurtosis;
    }
    // A bounded type I is zero beyond its ends.
    const std::vector<double> bounded = PearsonDensity({100, 20, 0.0, 2.2}, 1000, 0.4);
    EXPECT_EQ(0.0, bounded[10]);
    EXPECT_EQ(0.0, bounded[480]);
    EXPECT_GT(bounded[250], 0.0);
}

// A profile made of a head and a deeper tail (15 % of the dose), with a little noise: the fit
// finds the share, both means within a few nm, and lies within 10 % of it down to three
// decades below the peak.
TEST(DualPearson, FindsTheHeadAndTheTailOfATwoPartProfile) {
    const double width = 2.0;
    const int bins = 100;
    const std::vector<double> head = PearsonDensity({40, 14, 0.6, 3.8}, bins, width);
    const std::vector<double> tail = PearsonDensity({110, 35, -0.3, 3.2}, bins, width);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<double> c(bins), records(bins);
    for (int i = 0; i < bins; ++i) {
        c[i] = 1e15 * (0.85 * head[i] + 0.15 * tail[i]) * std::exp(noise(rng));
        records[i] = 1000;
    }
    const DualPearsonFit fit = FitDualPearson(c, records, width);
    ASSERT_TRUE(fit.Fitted);
    EXPECT_NEAR(0.85, fit.HeadFraction, 0.05);
    EXPECT_NEAR(40, fit.Head.Mean, 3.0);
    EXPECT_NEAR(110, fit.Tail.Mean, 10.0);
    EXPECT_LT(fit.RmsLog, 0.03);
    const double peak = *std::max_element(c.begin(), c.end());
    for (int i = 0; i < bins; ++i)
        if (c[i] > peak * 1e-3) {
            EXPECT_NEAR(1.0, (fit.HeadCurve[i] + fit.TailCurve[i]) / c[i], 0.1) << i;
        }
}

// Whatever the profile (a spike, a flat one, a few scattered records, a steep edge), the fit
// returns a distribution: finite, not negative, holding the profile's dose.
TEST(DualPearson, AlwaysReturnsADistribution) {
    std::vector<std::vector<double>> profiles;
    std::vector<double> spike(100, 0.0);
    spike[3] = 1e20;
    spike[4] = 5e19;
    spike[5] = 1e18;
    spike[6] = 1e16;
    spike[7] = 2e16;
    spike[9] = 1e16;
    profiles.push_back(spike);
    profiles.push_back(std::vector<double>(100, 1e18));
    std::vector<double> edge(100, 0.0);
    for (int i = 0; i < 60; ++i) edge[i] = 1e19 * (1 + 0.01 * i);
    profiles.push_back(edge);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> scattered(100, 0.0);
    for (int i = 0; i < 100; ++i)
        if (u(rng) < 0.3) scattered[i] = 1e17 * std::exp(-i / 20.0) * (0.5 + u(rng));
    profiles.push_back(scattered);
    for (const std::vector<double>& c : profiles) {
        const DualPearsonFit fit = FitDualPearson(c, std::vector<double>(100, 3.0), 1.5);
        ASSERT_TRUE(fit.Fitted);
        double dose = 0, model = 0;
        for (int i = 0; i < 100; ++i) {
            const double v = fit.HeadCurve[i] + fit.TailCurve[i];
            ASSERT_TRUE(std::isfinite(v) && v >= 0) << i;
            dose += c[i];
            model += v;
        }
        EXPECT_NEAR(1.0, model / dose, 1e-6);
        EXPECT_TRUE(fit.HeadFraction >= 0.5 && fit.HeadFraction <= 1.0);
        EXPECT_GE(fit.Head.Kurtosis, LeastKurtosis(fit.Head.Skewness));
    }
    // A profile that is zero everywhere has no distribution to give.
    EXPECT_FALSE(
        FitDualPearson(std::vector<double>(100, 0.0), std::vector<double>(100, 1.0), 1.0).Fitted);
}
