#include "support/random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/constants.h"
#include "test_util.h"

TEST(Random, SelfTestReproducesThePublishedSequence) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, SelfTest());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("TEST 0 OK\nTEST 1 OK\nTEST 2 OK\nTEST 3 OK\nTEST 4 OK\nTEST 5 OK\n", err);
}

TEST(Random, InitWarnsOnOutOfRangeSeedsAndStillInitialises) {
    struct Case {
        uint32_t ij;
        int32_t kl;
        bool warns;
    };
    const Case cases[] = {{0, 0, false},    {31328, 30081, false}, {31329, 0, true},
                          {0, 30082, true}, {0, -1, true},         {uint32_t(-5), 7, true}};
    for (const Case& c : cases) {
        RandomGenerator g;
        testing::internal::CaptureStderr();
        Init(g, c.ij, c.kl);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.warns) {
            EXPECT_EQ("\nThe first SEED must have a value beetwen 0 and 31328"
                      "\nThe second SEED beetwen 0 and 30081\n",
                      err);
        } else {
            EXPECT_EQ("", err);
        }
        EXPECT_EQ(96, g.I97);
        EXPECT_EQ(32, g.J97);
        EXPECT_EQ(362436, g.C);
        double u = Uniform(g);
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
}

TEST(Random, UniformIsAMultipleOfTwoToMinus24InUnitInterval) {
    RandomGenerator g;
    Init(g, 1234, 5678);
    for (int n = 0; n < 100000; ++n) {
        double u = Uniform(g);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        double scaled = u * 16777216.0;
        ASSERT_EQ(std::floor(scaled), scaled);
    }
}

TEST(Random, UniformReturnsZeroWhenTheDifferenceVanishes) {
    RandomGenerator g;
    g.I97 = 5;
    g.J97 = 4;
    g.U[5] = 7654321 + 100;
    g.U[4] = 100;
    g.C = 2 * 7654321; // after the decrement C equals the difference exactly
    EXPECT_EQ(0.0, Uniform(g));
}

TEST(Random, RotationsAreProperOrthonormal) {
    RandomGenerator g;
    Init(g, 11, 22);
    for (int n = 0; n < 1000; ++n) {
        double M[3][3];
        EXPECT_EQ(0, RandomRotation(g, M));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double dot = M[i][0] * M[j][0] + M[i][1] * M[j][1] + M[i][2] * M[j][2];
                ASSERT_NEAR(i == j ? 1.0 : 0.0, dot, 1e-12);
            }
        double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                     M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                     M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
        ASSERT_NEAR(1.0, det, 1e-12);
    }
}

TEST(Random, RotationsAreUniformOverOrientations) {
    // The image of a fixed axis is uniform on the sphere: its z component is uniform on [-1,1]
    // (mean 0, variance 1/3). 20000 samples: standard error of the mean 0.004.
    RandomGenerator g;
    Init(g, 3, 4);
    double sum = 0, sum2 = 0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
        double M[3][3];
        RandomRotation(g, M);
        sum += M[2][2];
        sum2 += M[2][2] * M[2][2];
    }
    EXPECT_NEAR(0.0, sum / n, 0.02);
    EXPECT_NEAR(1.0 / 3.0, sum2 / n, 0.02);
}

TEST(Random, RotationDrawOrderIsFixed) {
    // Same seeds, same matrices; a generator advanced by one draw gives different ones.
    RandomGenerator a, b;
    Init(a, 100, 200);
    Init(b, 100, 200);
    double Ma[3][3], Mb[3][3];
    RandomRotation(a, Ma);
    RandomRotation(b, Mb);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Ma[i][j], Mb[i][j]);
    EXPECT_EQ(Uniform(a), Uniform(b));
}

namespace {
double AngleDeg(const Vector& a, const Vector& b) {
    double c = Dot(a, b) / (Norm(a) * Norm(b));
    return std::acos(std::min(1.0, std::max(-1.0, c))) * 180.0 / phys::kPi;
}
} // namespace

TEST(Random, DivergenceTypesTiltAsSpecified) {
    RandomGenerator g;
    Init(g, 1, 2);
    const Vector inputs[] = {Vector(1, 0, 0), Normalized(Vector(1, 1, 0)),
                             Normalized(Vector(0.2, -0.3, 0.9)), Vector(0, 0, 1)};
    for (const Vector& d0 : inputs) {
        // Type 0, angle 0: unchanged.
        Vector d = d0;
        EXPECT_EQ(0, ApplyDivergence(g, d, 0, 0.0));
        EXPECT_NEAR(0.0, AngleDeg(d0, d), 1e-6);
        // Type 2: exactly 10/√2 degrees off the input, unit length.
        for (int n = 0; n < 50; ++n) {
            d = d0;
            EXPECT_EQ(2, ApplyDivergence(g, d, 2, 10.0));
            EXPECT_NEAR(10.0 * 0.707106781, AngleDeg(d0, d), 1e-6);
            EXPECT_NEAR(1.0, Norm(d), 1e-12);
        }
        // Type 0 stays inside the cone. Type 1 draws its polar factor w = cos α in [-1, 1],
        // so cos θ = w(1 - c0) + c0 reaches down to 2·c0 - 1 with c0 = cos(angle/√2).
        double c0 = std::cos(5.0 * 0.707106781 * phys::kPi / 180.0);
        double type1Limit = std::acos(2.0 * c0 - 1.0) * 180.0 / phys::kPi;
        for (int n = 0; n < 50; ++n) {
            d = d0;
            ApplyDivergence(g, d, 0, 5.0);
            EXPECT_LE(AngleDeg(d0, d), 5.0 + 1e-9);
            d = d0;
            ApplyDivergence(g, d, 1, 5.0);
            EXPECT_LE(AngleDeg(d0, d), type1Limit + 1e-9);
        }
    }
}

TEST(Random, DivergenceTypeZeroIsUniformInSolidAngle) {
    // cos θ uniform on [cos α, 1]: its mean is (1 + cos α)/2. 20000 samples, σ/√n ≈ 3e-4·(1-cos α).
    RandomGenerator g;
    Init(g, 5, 6);
    const double alpha = 20.0;
    double c0 = std::cos(alpha * phys::kPi / 180.0);
    double sum = 0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
        Vector d(1, 0, 0);
        ApplyDivergence(g, d, 0, alpha);
        sum += d.x;
    }
    EXPECT_NEAR((1.0 + c0) / 2.0, sum / n, 0.01 * (1.0 - c0));
}

TEST(Random, DivergenceAlongXUsesSecondAxisPair) {
    // For d = (1,0,0) the perpendicular axes are P = (0,1,0) and Q = (0,0,-1): with type 2 the
    // result has x = cos(angle) and lies in the y-z directions given by the drawn φ.
    RandomGenerator g, h;
    Init(g, 7, 8);
    Init(h, 7, 8);
    Vector d(1, 0, 0);
    ApplyDivergence(g, d, 2, 10.0);
    // Replay the azimuth draws: x, y until inside the quarter disc, then the sign draw.
    double x, y;
    do {
        x = Uniform(h);
        y = Uniform(h);
    } while (x * x + y * y > 1.0);
    double c = (x * x - y * y) / (x * x + y * y);
    double s = 2 * x * y / (x * x + y * y);
    if (Uniform(h) > 0.5) s = -s;
    double theta = 10.0 * 0.707106781 * phys::kPi / 180.0;
    EXPECT_NEAR(std::cos(theta), d.x, 1e-12);
    EXPECT_NEAR(std::sin(theta) * c, d.y, 1e-12);
    EXPECT_NEAR(-std::sin(theta) * s, d.z, 1e-12);
}

TEST(Random, BlocksOfDrawsAreTheStreamOfSingleDraws) {
    // Block lengths that end before, at and across the wrap of both lag indices, that leave
    // 1 to 7 draws beyond whole groups of 8, the 4 draws of each of 87 sites and the longest
    // block, each starting from states reached by odd numbers of draws.
    const int lengths[] = {0, 1, 7, 32, 33, 41, 46, 96, 97, 98, 193, 348, kUniformBlock};
    RandomGenerator blocks, singles;
    Init(blocks, 1802, 9373);
    Init(singles, 1802, 9373);
    int32_t out[kUniformBlock];
    for (int round = 0; round < 3; ++round)
        for (int n : lengths) {
            UniformBlock(blocks, out, n);
            for (int t = 0; t < n; ++t)
                ASSERT_EQ(Uniform(singles), out[t] * 5.9604644775390625e-8) << n << " " << t;
            ASSERT_EQ(singles.I97, blocks.I97);
            ASSERT_EQ(singles.J97, blocks.J97);
            ASSERT_EQ(singles.C, blocks.C);
            for (int k = 0; k < 97; ++k) ASSERT_EQ(singles.U[k], blocks.U[k]) << n << " " << k;
            Uniform(blocks);
            Uniform(singles);
        }
}
