#include "interaction/scattering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "run/simulation.h"
#include "test_util.h"

namespace {
// One trajectory of B (Z 5, 11 amu) on Si (Z 14, 28 amu) with the universal screening.
struct Trajectory {
    double values[N_VALUES];
    int steps;
};
Trajectory Integrate(double E, double p, double Z1 = 5, double Z2 = 14, double W1 = 11,
                     double W2 = 28) {
    TC tc;
    tc.Init(Z1, Z2, W1, W2, 1);
    tc.p = p * 1e-10;
    tc.StartTrajectory(E * 1.60217733e-19, Vector(-3e-10, 0, p * 1e-10));
    tc.Integrate();
    Trajectory t;
    tc.Results(t.values);
    t.steps = tc.steps;
    return t;
}
} // namespace

TEST(TC, BoronOnSiliconReferenceTrajectories) {
    // The worked examples of the model at 1000 eV.
    Trajectory t = Integrate(1000, 0.5);
    EXPECT_NEAR(-0.07681, t.values[0], 5e-6);
    EXPECT_NEAR(0.02644, t.values[1], 5e-6);
    EXPECT_NEAR(0.20387, t.values[2], 5e-6);
    EXPECT_NEAR(966.490, t.values[3], 5e-4);
    EXPECT_NEAR(33.866, t.values[4], 5e-4);
    EXPECT_EQ(12871, t.steps);
    EXPECT_NEAR(1.0004, (t.values[3] + t.values[4]) / 1000, 1e-4); // the integration error stays

    Trajectory far = Integrate(1000, 5.0); // starts beyond the cut-off: no force
    EXPECT_SOFT_NEAR(1000.0, far.values[3], 1e-15);
    EXPECT_EQ(0.0, far.values[4]);
    EXPECT_EQ(0.0, far.values[2]);
    EXPECT_EQ(0.0, far.values[0]);
    EXPECT_EQ(0.0, far.values[1]);
    EXPECT_EQ(11661, far.steps);

    Trajectory headOn = Integrate(1000, 0.0005); // turned back
    EXPECT_NEAR(-0.13131, headOn.values[0], 5e-6);
    EXPECT_NEAR(0.06525, headOn.values[1], 5e-6);
    EXPECT_NEAR(0.9999968, headOn.values[2], 5e-8);
    EXPECT_NEAR(192.974, headOn.values[3], 5e-4);
    EXPECT_NEAR(813.811, headOn.values[4], 5e-4);
    EXPECT_EQ(0.0, headOn.values[5]);
    EXPECT_EQ(0.0, headOn.values[6]);
}

namespace {
// Centre-of-mass deflection from the classical scattering integral for the same tabulated
// potential (linear interpolation, cut off at 4.99 Å), by Gauss–Mehler quadrature:
// θ = π − (2p/r0)(π/N) Σ_{j≤N/2} √(1−u_j²)/√F(r0/u_j), u_j = cos((2j−1)π/(2N)),
// F(r) = 1 − V(r)/Ec − p²/r², r0 the distance of closest approach.
double ScatteringIntegral(const SSF& ssf, double Z1, double Z2, double W1, double W2, double E,
                          double p) {
    const double Q = 9e9 * Z1 * Z2 * 1.60217733e-19 * 1e10; // eV·Å
    const double Ec = E * W2 / (W1 + W2);
    auto V = [&](double r) {
        double q = r / 0.005;
        int k = int(q);
        if (k > 997) return 0.0;
        double phi = ssf.PhiTable[k] + (ssf.PhiTable[k + 1] - ssf.PhiTable[k]) * (q - k);
        return Q * phi / r;
    };
    auto F = [&](double r) { return 1.0 - V(r) / Ec - p * p / (r * r); };
    double lo = 1e-6, hi = 20.0; // F(lo) < 0 < F(hi)
    for (int k = 0; k < 200; ++k) {
        double mid = 0.5 * (lo + hi);
        (F(mid) > 0 ? hi : lo) = mid;
    }
    double r0 = hi;
    const int N = 4000;
    double sum = 0;
    for (int j = 1; j <= N / 2; ++j) {
        double u = std::cos((2 * j - 1) * M_PI / (2 * N));
        sum += std::sqrt(1 - u * u) / std::sqrt(F(r0 / u));
    }
    return M_PI - 2 * p / r0 * M_PI / N * sum;
}
} // namespace

TEST(TC, IntegratorAgreesWithTheScatteringIntegral) {
    // The recoil leaves at (π − θ)/2 from the incoming direction, θ the centre-of-mass angle.
    // The tables start 3 Å before the atom, inside the range of the potential; to test the
    // integration itself the trajectories here start 12 Å away, beyond the 4.99 Å cut-off,
    // as the scattering integral assumes.
    struct Case {
        double Z1, Z2, W1, W2;
    };
    for (const Case& pair : {Case{5, 14, 11, 28}, Case{33, 14, 74.92, 28.086}}) {
        TC tc;
        tc.Init(pair.Z1, pair.Z2, pair.W1, pair.W2, 1);
        for (double E : {100.0, 1000.0, 20000.0}) {
            for (double p : {0.05, 0.2, 0.5, 1.0, 2.0, 3.0}) {
                tc.p = p * 1e-10;
                tc.StartTrajectory(E * 1.60217733e-19, Vector(-12e-10, 0, p * 1e-10));
                tc.Integrate();
                double v[N_VALUES];
                tc.Results(v);
                double theta = M_PI - 2 * std::acos(v[2]);
                double expected =
                    ScatteringIntegral(tc.ssf, pair.Z1, pair.Z2, pair.W1, pair.W2, E, p);
                if (expected * 180 / M_PI <= 1.0) continue;
                EXPECT_NEAR(expected, theta, 0.005 * expected)
                    << "Z1 " << pair.Z1 << " E " << E << " p " << p;
            }
        }
    }
}

TEST(TC, TextTableHasItsHeaderAndOneLinePerPoint) {
    zbxtest::TempDir dir;
    TC tc;
    tc.Init(5, 14, 11, 28, 2);
    tc.ComputeEnergy(0);
    tc.ComputeEnergy(1);
    tc.SAVE_ASCII("./table.dat", 2, "nuclear test");
    std::string text = zbxtest::ReadFile("table.dat");
    EXPECT_EQ(0u, text.find(std::string("nE=72,nS=30,nV=7") + '\0' + "%%%"));
    EXPECT_EQ('%', text[198]);
    EXPECT_EQ('\n', text[199]);
    // After the 60 lines, the record of the inputs and the checksum of the text.
    const size_t stamp = text.find("#zorbex-cache v1 bytes=");
    std::string body = text.substr(200, stamp - 200);
    EXPECT_EQ(60, std::count(body.begin(), body.end(), '\n'));
    EXPECT_EQ(7 * 15 + 6 + 1, int(body.find('\n') + 1)); // seven fields of 15 and blanks
    EXPECT_EQ("inputs=nuclear test\n", text.substr(text.size() - 20));
    EXPECT_EXIT(tc.SAVE_ASCII("no/such/dir/t.dat", 2, "x"), zbxtest::ExitsWith(301),
                "# Error: TC::SAVE_ASCII, Can't open file no/such/dir/t.dat");
}

TEST(TCDeathTest, GridIndicesAreChecked) {
    EXPECT_DEATH(EnergyAt(72), "index >= 0 && index <= N_ENERGY - 1");
    EXPECT_DEATH(ImpactAt(-1), "index >= 0 && index <= N_S - 1");
    EXPECT_DEATH(PhiAt(1), "N_PHI");
}
