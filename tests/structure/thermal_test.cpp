/*
 * Checks the thermal vibration model from its parts to its result: the table of normal quantiles,
 * the amplitudes per species, the Debye function behind them, and the random displacements. One
 * table holds the quantiles first and the amplitudes after them, and building it also stores each
 * amplitude in its atom. Expected values come from independent calculations, such as bisection,
 * quadrature or a replay of the same random draws.
 */
#include "structure/thermal.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/library_rand.h"
#include "test_util.h"

class ThermalTest : public ::testing::Test {
protected:
    std::vector<Atom> Atoms;
    ThermalTable thermal;
    LibraryRandState signs;
    void SetUp() override {
        Atoms.push_back(Atom("B", 11.0, 5, 519.0));
        Atoms.push_back(Atom("Si", 28.086, 14, 519.0));
        // A Debye temperature of 0 marks a species that does not vibrate.
        Atoms.push_back(Atom("Xe", 131.3, 54, 0.0));
    }
    void TearDown() override { Atoms.clear(); }
};

TEST_F(ThermalTest, QuantileTableMatchesTheNormalDistribution) {
    MakeThermalTables(thermal, Atoms, 300.0);
    EXPECT_EQ(0.0, thermal.Values[0]);
    // Entry 1 lies 1/4097 above the median; divided by the density there, 0.3989, that is 0.00061.
    // The last entry has a tail of 1.5/4097, hence 3.377.
    EXPECT_NEAR(0.00061, thermal.Values[1], 5e-6);
    EXPECT_NEAR(3.377, thermal.Values[2047], 5e-4);
    for (int i = 1; i < kThermalQuantiles; ++i) {
        ASSERT_GT(thermal.Values[i], thermal.Values[i - 1]);
        // Exact upper-tail quantile of p = 0.5 - i/4097 by bisection on erfc; the rational
        // approximation is good to 4.5e-4 (Abramowitz & Stegun 26.2.23).
        double p = 0.5 - i / 4097.0, lo = 0, hi = 10;
        // The tail falls as mid grows, so a tail above p moves the lower bound up. A hundred
        // halvings of a width of 10 exhaust the precision of a double.
        for (int k = 0; k < 100; ++k) {
            double mid = 0.5 * (lo + hi);
            (0.5 * std::erfc(mid / std::sqrt(2.0)) > p ? lo : hi) = mid;
        }
        ASSERT_NEAR(lo, thermal.Values[i], 4.5e-4) << "entry " << i;
    }
}

TEST_F(ThermalTest, AmplitudesFollowTheDebyeModel) {
    MakeThermalTables(thermal, Atoms, 0.0);
    // Zero-point motion only: D = 1/4.
    EXPECT_SOFT_EQ(12.063464 * std::sqrt(0.25 / (519.0 * 11.0)), Atoms[0].TAmp);
    // Atoms counts from 0 and the table from 1, so atom 1 is found at offset 2.
    EXPECT_SOFT_EQ(Atoms[1].TAmp, thermal.Values[kThermalQuantiles + 2]);
    EXPECT_EQ(0.0, Atoms[2].TAmp); // TDebye 0 never vibrates
    EXPECT_EQ(0.0, thermal.Values[kThermalQuantiles + 3]);

    MakeThermalTables(thermal, Atoms, 300.0);
    // Si at 300 K: θ/T = 1.73, D ≈ 1/x + x/36 = 0.626, amplitude ≈ 0.0790 Å (Debye model).
    EXPECT_NEAR(0.0790, Atoms[1].TAmp, 5e-4);
    double warm = Atoms[1].TAmp;
    MakeThermalTables(thermal, Atoms, 600.0);
    EXPECT_GT(Atoms[1].TAmp, warm);

    // A negative temperature switches vibration off, whereas 0 above still leaves the zero-point
    // motion.
    MakeThermalTables(thermal, Atoms, -1.0); // vibrations off
    EXPECT_EQ(0.0, Atoms[0].TAmp);
    EXPECT_EQ(0.0, thermal.Values[kThermalQuantiles + 1]);
}

TEST(Debye, SeriesAndAsymptoticBranchesMeetAtTheSwitch) {
    const double x = 2.16;
    double series = DebyeD(x);
    // The next double above the switch takes the other branch, so any visible difference comes
    // from the formulas and not from the step in x.
    double asymptotic = DebyeD(std::nextafter(x, 10.0));
    EXPECT_NEAR(series, asymptotic, 1e-8);
    // High temperature: D → 1/x + x/36 - x³/3600; low temperature: D → π²/(6x²) + 1/4.
    EXPECT_NEAR(1.0 / 0.01 + 0.01 / 36.0 - 1e-6 / 3600.0, DebyeD(0.01), 1e-13);
    EXPECT_SOFT_EQ(9.869604401089358 / (6.0 * 100.0 * 100.0) + 0.25 -
                       std::exp(-100.0) * (1.0 / 100.0 + 1.0) / 100.0,
                   DebyeD(100.0));
}

TEST(Debye, AgreesWithDirectQuadrature) {
    // D(x) = Φ(x)/x + 1/4 with Φ(x) = (1/x)∫₀^x t/(e^t - 1) dt; Simpson's rule, 2000 intervals.
    for (double x : {0.3, 1.0, 2.0, 3.0, 6.0}) {
        // Simpson's rule needs an even number of intervals.
        const int n = 2000;
        double h = x / n, sum = 0;
        for (int i = 0; i <= n; ++i) {
            double t = i * h;
            // At t = 0 the quotient would be 0/0; its limit is 1. expm1 avoids the cancellation in
            // e^t - 1 for small t.
            double f = t == 0 ? 1.0 : t / std::expm1(t);
            sum += f * (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2));
        }
        double phi = sum * h / 3.0 / x;
        EXPECT_NEAR(phi / x + 0.25, DebyeD(x), 1e-9) << "x = " << x;
    }
}

TEST_F(ThermalTest, DisplacementDrawsThreeValuesInterleavedWithRand) {
    MakeThermalTables(thermal, Atoms, 300.0);
    RandomGenerator g, replay;
    // Equal seeds let replay repeat the draws that the displacement takes from g.
    Init(g, 10, 20);
    Init(replay, 10, 20);
    LibrarySrand(signs, 77);
    Vector P(1, 2, 3);
    ThermalDisplace(thermal, P, 2, g, signs);

    // Rewinds the signs to the state the displacement started from.
    LibrarySrand(signs, 77);
    double a = thermal.Values[kThermalQuantiles + 2];
    double expected[3] = {1, 2, 3};
    for (double& c : expected) {
        // For each axis the uniform draw comes first, then the sign. Changing the order or the
        // number of draws would alter every later displacement for a given seed.
        double m = a * thermal.Values[int(2048.0 * Uniform(replay))];
        if (LibraryRand(signs) <= 1073741822) m = -m;
        c += m;
    }
    EXPECT_EQ(Vector(expected[0], expected[1], expected[2]), P);
    // The next draws agree only if both generators have advanced equally far.
    EXPECT_EQ(Uniform(replay), Uniform(g)); // exactly three draws consumed

    Vector still(1, 2, 3);
    ThermalDisplace(thermal, still, 3, g, signs); // species without vibration never moves
    EXPECT_EQ(Vector(1, 2, 3), still);
}

TEST_F(ThermalTest, DisplacementsAreNormalWithTheAmplitudeAsWidth) {
    // 30000 components: the sample rms agrees with the amplitude within 2 %.
    MakeThermalTables(thermal, Atoms, 300.0);
    RandomGenerator g;
    Init(g, 1, 1);
    double sum2 = 0, sum = 0;
    const int n = 10000;
    for (int k = 0; k < n; ++k) {
        // Relies on a default Vector being zero, so that P ends up as the displacement itself.
        Vector P;
        ThermalDisplace(thermal, P, 1, g, signs);
        sum += P.x + P.y + P.z;
        sum2 += Dot(P, P);
    }
    double a = Atoms[0].TAmp;
    // With 30000 components the statistical error of the rms is about 0.4 % and that of the mean
    // about 0.6 % of the amplitude, well inside the 2 % allowed.
    EXPECT_NEAR(a, std::sqrt(sum2 / (3 * n)), 0.02 * a);
    EXPECT_NEAR(0.0, sum / (3 * n), 0.02 * a);
}
