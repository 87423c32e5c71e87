#include "stats/pearson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "run/simulation.h"
#include "test_util.h"

namespace {
Hist& Filled(Hist& h, double (*weight)(int)) {
    h.Initialize(0, 1e10, 1e14);
    for (int i = 0; i < 100; ++i)
        if (weight(i) > 0) h.Add(i + 0.5, weight(i), i + 0.5);
    h.Add(100.0, 1e-12, 100.0); // fixes the range at 100 Å
    h.Compute();
    return h;
}
} // namespace

TEST(Pearson, SkewedProfileHasASolutionNormalisedToTheDose) {
    zbxtest::TempDir dir;
    Hist h;
    // A Gaussian core with an exponential tail (as channeling gives): kurtosis above the
    // Pearson III line, so a type IV exists.
    Filled(h, [](int i) {
        double x = i + 0.5;
        return std::exp(-(x - 30) * (x - 30) / 72.0) +
               (x > 30 ? 0.08 * std::exp(-(x - 30) / 15) : 0.0);
    });
    PearsonMoments m = ComputePearsonMoments(h);
    EXPECT_GT(m.skewness, 0.3); // a tail towards depth
    EXPECT_TRUE(m.exists);
    WritePearsonIV(".", h, 1);
    std::ifstream in("PearsonIV_01.dat");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("#  Pearson IV moments:", line);
    for (int i = 0; i < 4; ++i) std::getline(in, line);
    double x, gauss, pearson, sg = 0, sp = 0;
    int rows = 0;
    while (in >> x >> gauss >> pearson) {
        sg += gauss * 1.0 * 1e-8; // 1 Å steps
        sp += pearson * 1e-8;
        ++rows;
    }
    EXPECT_TRUE(rows == 100 || rows == 101);
    EXPECT_SOFT_NEAR(1e14, sg, 1e-4);
    EXPECT_SOFT_NEAR(1e14, sp, 1e-4);
}

TEST(Pearson, NoSolutionCases) {
    // All weight in one bin: σ = 0, γ = β = 0, b2 = -1/3, b1² - 4·b0·b2 = 0.
    Hist one;
    one.Initialize(0, 1e10, 1e14);
    for (int n = 0; n < 5; ++n) one.Add(50.2, 1.0, 50.2);
    one.Add(100.0, 0.0, 100.0);
    one.Compute();
    PearsonMoments m = ComputePearsonMoments(one);
    EXPECT_EQ(0.0, m.straggle);
    EXPECT_EQ(0.0, m.skewness);
    EXPECT_SOFT_EQ(-1.0 / 3.0, m.b2);
    EXPECT_FALSE(m.exists);
    // Symmetric with kurtosis 3 (two equal spikes have β = 1; use a discretised Gaussian).
    Hist sym;
    Filled(sym, [](int i) { return std::exp(-std::pow((i + 0.5 - 50.0) / 6.0, 2) / 2.0); });
    m = ComputePearsonMoments(sym);
    EXPECT_NEAR(0.0, m.skewness, 1e-6);
    EXPECT_NEAR(3.0, m.kurtosis, 0.01);
    // Without weight nothing is defined: the file says so.
    zbxtest::TempDir dir;
    Hist empty;
    empty.Initialize(0, 1e10, 1e14);
    empty.Compute();
    WritePearsonIV(".", empty, 2);
    EXPECT_NE(std::string::npos,
              zbxtest::ReadFile("PearsonIV_02.dat").find("# Cannot generate a Pearson IV\n"));
}
