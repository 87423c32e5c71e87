#include "stopping/nonlocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "stopping/mean_loss.h"
#include "stopping/models.h"
#include "structure/crystal.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
class STPTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    std::unique_ptr<STP> tables = std::make_unique<STP>();
    STP& stp = *tables;
    EDT uniform;                   // a constant electron density
    std::vector<Vector> nearAtoms; // the lattice atoms near the ion

    void SetUp() override {
        setenv("TABLES3DDIR", "./", 1);
        Choose(2, 1.85);
        uniform.Allocate(5, 5, 5, 4, 4, 4);
        for (int n = 0; n < 64; ++n) uniform.Data[n] = 0.03; // r_s ≈ 2.0 bohr
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        stp.Release();
        uniform.Release();
        unsetenv("TABLES3DDIR");
        nearAtoms.clear();
    }
    // The stopping model (BK ionization) and the RS0 of every layer; the tables are released.
    void Choose(int stopping, double rs0) {
        stp.StoppingModel = stopping;
        stp.IonizationModel = 1;
        double rs[kMaxLayers];
        for (double& r : rs) r = rs0;
        stp.Select(rs);
    }
    // Lookups and path losses in layer 0, the tables prepared first.
    double Lookup(double v, double Z, double rs) {
        stp.Prepare(Z, 0);
        return stp.Stopping(0, v, Z, rs);
    }
    double Loss(const EDT& density, double Z1, double M1, const Vector& P, const Vector& u,
                double E, double E2, double L, double Z2) {
        stp.Prepare(Z1, 0);
        if (Z2 != 0.0) stp.PrepareScreening(int(Z1), int(Z2));
        return stp.PathLoss(stp.Flight(0, density, Z1, M1), nearAtoms, P, u, E, E2, L, Z2);
    }
};
} // namespace

TEST_F(STPTest, TableNameEncodesTheModelsAndRS0) {
    char name[256];
    NonLocalTableName(name, sizeof(name), 5, stp.Choice[0]);
    EXPECT_STREQ("./InelNonLocal05_02_01_1.85.dat", name);
    setenv("TABLES3DDIR", "tables/", 1);
    NonLocalTableName(name, sizeof(name), 14, stp.Choice[0]);
    EXPECT_STREQ("tables/InelNonLocal14_02_01_1.85.dat", name);
}

TEST_F(STPTest, LookupFollowsTheModelBetweenGridPoints) {
    // Entry (j, i) holds the model at (0.001 + 0.02j, 0.001 + 0.002i) but stands at (0.02j,
    // 0.002i): the lookup at (v, rs) is the model at (v + 0.001, rs + 0.001) up to the bilinear
    // interpolation error: second differences over 0.002 and 0.02, below 1e-3 relative even
    // next to the switch between the low- and high-speed forms.
    for (double v : {0.0513, 0.2017, 0.8881, 2.5}) {
        for (double rs : {1.111, 2.0, 3.333}) {
            double table = Lookup(v, 5.0, rs);
            double shifted = SelectedStopping(stp.Choice[0], v + 0.001, 5.0, rs + 0.001);
            EXPECT_SOFT_NEAR(shifted, table, 1e-3) << v << " " << rs;
            // Against the model at the point itself the shift costs at most ~1 %.
            EXPECT_SOFT_NEAR(SelectedStopping(stp.Choice[0], v, 5.0, rs), table, 0.02)
                << v << " " << rs;
        }
    }
    // Outside the table: the model is evaluated directly.
    EXPECT_EQ(SelectedStopping(stp.Choice[0], 5.5, 5.0, 2.0), Lookup(5.5, 5.0, 2.0));
    EXPECT_EQ(SelectedStopping(stp.Choice[0], 1.0, 5.0, 5.99), Lookup(1.0, 5.0, 5.99));
}

TEST_F(STPTest, TablesAreCachedAsFilesAndShortFilesRecomputed) {
    Lookup(0.3, 5.0, 2.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Generating non-local inelastic stopping table Z = 5"));
    ASSERT_TRUE(fs::exists("InelNonLocal05_02_01_1.85.dat"));
    EXPECT_EQ(6600000u, zbxtest::DataBytes("InelNonLocal05_02_01_1.85.dat"));
    double first = Lookup(0.3, 5.0, 2.0);
    stp.Release();

    testing::internal::CaptureStderr();
    EXPECT_EQ(first, Lookup(0.3, 5.0, 2.0)); // read back from the file
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Reading ./InelNonLocal05_02_01_1.85.dat"));
    EXPECT_EQ(std::string::npos, err.find("Generating"));
    stp.Release();

    // Cut, bytes flipped, all 0xFF: computed again, never used.
    const std::string whole = zbxtest::ReadFile("InelNonLocal05_02_01_1.85.dat");
    std::string flipped = whole, full = whole;
    flipped[4000000] ^= 0x40;
    std::fill(full.begin(), full.begin() + 6600000, '\xff');
    for (const std::string& content : {whole.substr(0, 1000), flipped, full}) {
        zbxtest::WriteFile("InelNonLocal05_02_01_1.85.dat", content);
        testing::internal::CaptureStderr();
        EXPECT_EQ(first, Lookup(0.3, 5.0, 2.0));
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("; not used")) << err;
        EXPECT_NE(std::string::npos, err.find("Generating"));
        EXPECT_EQ(whole, zbxtest::ReadFile("InelNonLocal05_02_01_1.85.dat"));
        stp.Release();
    }
    // Another RS0 with the same two decimals in the name keeps its own file beside it.
    Choose(2, 1.851);
    testing::internal::CaptureStderr();
    Lookup(0.3, 5.0, 2.0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("computed from other inputs")) << err;
    EXPECT_EQ(whole, zbxtest::ReadFile("InelNonLocal05_02_01_1.85.dat"));
    int variants = 0;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().rfind("InelNonLocal05_02_01_1.85-", 0) == 0)
            ++variants;
    EXPECT_EQ(1, variants);
    Choose(2, 1.85);
    testing::internal::CaptureStderr();
}

TEST_F(STPTest, PathLossEdgeCases) {
    Choose(0, 1.85); // "None"
    EXPECT_EQ(0.0, Loss(uniform, 5, 11, NullVector, UnitX, 1000, 1000, 2.0, 0));
    Choose(2, 1.85); // tables belong to one model, as in a run
    EXPECT_EQ(0.0, Loss(uniform, 5, 11, NullVector, UnitX, 1000, 1000, 0.0, 0));
    EXPECT_EQ(0.0, Loss(uniform, 5, 11, NullVector, UnitX, 1000, 800, 0.0, 14));
    // Z2 given but no atom near: no potential term.
    double free = Loss(uniform, 5, 11, NullVector, UnitX, 1000, 1000, 2.0, 0);
    double noNear = Loss(uniform, 5, 11, NullVector, UnitX, 1000, 1000, 2.0, 14);
    EXPECT_EQ(free, noNear);
    EXPECT_GT(free, 0.0);
}

TEST_F(STPTest, FreeFlightUsesTheEnergyLeftAtEachPoint) {
    // Constant density: the n-th point sees E minus h times the stopping of the points before.
    const double E = 2000, L = 3.0, M = 11.0, k = std::sqrt(4.0028650643040303e-5 / M);
    double rs = OneElectronRadius(0.03);
    double loss = Loss(uniform, 5, M, NullVector, UnitX, E, E, L, 0);
    double h = L / 30, S = 0, s = 0;
    while (s < L) {
        S += Lookup(std::sqrt(E - h * S) * k, 5, rs);
        s += h;
    }
    EXPECT_SOFT_EQ(S * h, loss);
    // Using the start energy throughout would lose more here (stopping grows with speed).
    EXPECT_LT(loss, 30 * h * Lookup(std::sqrt(E) * k, 5, rs) + 1e-12);
}

TEST_F(STPTest, CollisionSegmentFollowsTheEnergyAndThePotential) {
    // The energy goes from E to E' along the segment, and the ion in the field of a near atom
    // loses the screened Coulomb energy from its kinetic energy: a near atom lowers the energy
    // at each point, and so the loss.
    const double E = 2000, E2 = 1500, L = 2.0;
    double without = Loss(uniform, 5, 11, NullVector, UnitX, E, E2, L, 14);
    nearAtoms.push_back(Vector(1.0, 0.8, 0.0));
    double with = Loss(uniform, 5, 11, NullVector, UnitX, E, E2, L, 14);
    EXPECT_LT(with, without);
    double free = Loss(uniform, 5, 11, NullVector, UnitX, E, E, L, 0);
    EXPECT_GT(free, without); // higher energies along the way
    nearAtoms.clear();
}

TEST(OneElectronRadius, OfSiliconValenceDensity) {
    // 4 valence electrons per atom at 4.994e22 atoms/cm³: n = 0.19976 /Å³, r_s = 2.0 bohr.
    EXPECT_NEAR(2.0, OneElectronRadius(4 * 4.994e22 * 1e-24), 0.01);
}

TEST_F(STPTest, PathLossIsPeriodicNearAndFarFromTheOrigin) {
    // A varying density; the same segment shifted by whole boxes loses the same energy, also
    // beyond 1e8 Å where the points are located one by one (there a coordinate carries only
    // ~1e-7 Å, hence the looser bound).
    EDT varying;
    varying.Allocate(5, 5, 5, 4, 4, 4);
    for (int n = 0; n < 64; ++n) varying.Data[n] = 0.01 + 0.002 * ((n * 37) % 64);
    const Vector P(0.3, -1.2, 2.1), u = Normalized(Vector(1, 0.4, -0.3));
    const double near = Loss(varying, 5, 11, P, u, 3000, 3000, 2.5, 0);
    for (double shift : {10.0, -35.0, 2e8, -5e9}) {
        const Vector Q(P.x + shift, P.y - shift, P.z + 2 * shift);
        EXPECT_SOFT_NEAR(near, Loss(varying, 5, 11, Q, u, 3000, 3000, 2.5, 0),
                         std::fabs(shift) < 1e3 ? 1e-12 : 1e-4)
            << shift;
    }
    varying.Release();
}

TEST_F(STPTest, PathLossIsTheSumOfTheTableLookupsAtEachPoint) {
    // The definition, point by point: the energy left there, the radius of the density there,
    // one lookup (the model beyond the table). Over a varying density and energies whose speed
    // moves across many table cells from point to point, starts beyond the table's 5.5 a.u.,
    // or reaches 0. Equal to rounding: the path loss writes each lookup as a linear function of
    // √T on the cell of the point before, and takes T with one fused multiply-add.
    EDT varying;
    varying.Allocate(5, 5, 5, 4, 4, 4);
    for (int n = 0; n < 64; ++n) varying.Data[n] = 0.01 + 0.002 * ((n * 37) % 64);
    const Vector P(0.3, -1.2, 2.1), u = Normalized(Vector(1, 0.4, -0.3));
    const double M = 11.0, k = std::sqrt(4.0028650643040303e-5 / M), L = 2.5;
    const struct { double E, E2; } cases[] = {{3000, 3000}, {9e6, 5e6}, {2e5, 1e3}, {40, 0}};
    for (const auto& c : cases) {
        const double h = L / 30, g = (c.E2 - c.E) / L;
        double S = 0, A = 0;
        Vector X = P;
        for (double s = 0; s < L; s += h, X += h * u) {
            A += g * h;
            const double T = c.E + A - h * S;
            const double rs = OneElectronRadius(varying.Interpolate(varying.Locate(X.x, X.y, X.z)));
            if (T >= 0) S += Lookup(std::sqrt(T) * k, 5, rs);
        }
        EXPECT_NEAR(S * h, Loss(varying, 5, M, P, u, c.E, c.E2, L, 0), 1e-13 * S * h) << c.E;
    }
    varying.Release();
}

// The random medium's mean loss: over a cell of one density it is the stopping there; over a
// cell whose points hold two densities it is the mean of the two stoppings, weighted by how
// many points hold each (every lookup of the path loss interpolates linearly between the
// table's rows, so the mean is taken row by row, exactly); a segment's loss is its length
// times the stopping at its middle energy.
TEST_F(STPTest, MeanLossAveragesTheStoppingOverTheCell) {
    const double Z = 5.0, M = 11.0;
    const double k = std::sqrt(kSpeedFactor / M); // speed per √eV
    stp.Prepare(Z, 0);
    MeanLoss uniformMean = MakeMeanLoss(stp.Flight(0, uniform, Z, M));
    EDT mixed;
    mixed.Allocate(5, 5, 5, 4, 4, 4);
    for (int n = 0; n < 64; ++n) mixed.Data[n] = n < 16 ? 0.2 : 0.03; // a quarter dense
    const MeanLoss mixedMean = MakeMeanLoss(stp.Flight(0, mixed, Z, M));
    const double rsLow = OneElectronRadius(0.03), rsHigh = OneElectronRadius(0.2);
    for (double E : {50.0, 2e3, 1e5, 2e6}) {
        const double v = k * std::sqrt(E);
        EXPECT_SOFT_NEAR(stp.Stopping(0, v, Z, rsLow), MeanStopping(uniformMean, E), 1e-12) << E;
        EXPECT_SOFT_NEAR(0.25 * stp.Stopping(0, v, Z, rsHigh) + 0.75 * stp.Stopping(0, v, Z, rsLow),
                         MeanStopping(mixedMean, E), 1e-12)
            << E;
    }
    // Beyond the table's speeds (B above about 8 MeV) the models give it, still as the mean.
    const double fast = 2e7, vFast = k * std::sqrt(fast);
    EXPECT_SOFT_NEAR(0.25 * SelectedStopping(stp.Choice[0], vFast, Z, rsHigh) +
                         0.75 * SelectedStopping(stp.Choice[0], vFast, Z, rsLow),
                     MeanStopping(mixedMean, fast), 2e-2);
    EXPECT_EQ(0.0, MeanStopping(mixedMean, 0.0));
    // A segment: the energy falls from 10 keV to 9 keV by the nuclear part; the loss is taken
    // at the middle energy less half the loss.
    const double S = MeanStopping(uniformMean, 1e4);
    const double middle = 9.5e3 - 0.5 * 2.0 * S;
    EXPECT_DOUBLE_EQ(2.0 * MeanStopping(uniformMean, middle),
                     MeanPathLoss(uniformMean, 1e4, 9e3, 2.0));
    // In a uniform cell the path loss of a free flight is the mean, to the loss's curvature
    // along the segment, on a length whose sum of steps L/30 gives 30 points (1.5 Å); where it
    // gives 31 (1 Å) the path loss takes 1/30 more, the mean does not.
    const Vector P(0.1, 0.2, 0.3), u(1, 0, 0);
    EXPECT_SOFT_NEAR(Loss(uniform, Z, M, P, u, 1e4, 1e4, 1.5, 0.0),
                     MeanPathLoss(uniformMean, 1e4, 1e4, 1.5), 1e-5);
    EXPECT_SOFT_NEAR(Loss(uniform, Z, M, P, u, 1e4, 1e4, 1.0, 0.0) * 30.0 / 31.0,
                     MeanPathLoss(uniformMean, 1e4, 1e4, 1.0), 1e-5);
    mixed.Release();
}
