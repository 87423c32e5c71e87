#include "interaction/collision.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "structure/atom.h"
#include "test_util.h"

namespace {
// A synthetic table for every pair: the values are set per test through a function of the
// grid point, so that the interpolation is exact for values linear in E and p.
class CollideTest : public ::testing::Test {
protected:
    std::unique_ptr<TBL> tables = std::make_unique<TBL>();
    TBL& context = *tables;
    double* data = nullptr;

    void SetUp() override {
        std::vector<Atom> atoms;
        atoms.push_back(Atom("Si", 28.0, 14, 519.0));
        atoms.push_back(Atom("Si", 28.0, 14, 519.0));
        atoms.push_back(Atom("B", 11.0, 5, 519.0));
        context.SetSpecies(atoms);
        atoms.clear();
        data = static_cast<double*>(std::calloc(1, kTableBytes));
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) context.table[a][b] = data;
    }
    void TearDown() override {
        std::free(data);
        for (auto& row : context.table)
            for (double*& t : row) t = nullptr;
    }
    template <class F>
    void Fill(F values) {
        for (int i = 0; i < N_ENERGY; ++i)
            for (int j = 0; j < N_S; ++j)
                values(EnergyGrid[i], ImpactGrid[j], data + (i * N_S + j) * N_VALUES);
    }
    static Particle Moving(int species, double E, Vector R = NullVector, Vector dir = {1, 0, 0}) {
        Particle p;
        p.Species = species;
        p.Energy = E;
        p.R = R;
        p.Dir = dir;
        return p;
    }
};
} // namespace

TEST_F(CollideTest, EqualMassesHeadOnTransferTheWholeMomentum) {
    Fill([](double E, double, double* v) {
        v[0] = -0.1; // x1
        v[1] = 0.05; // x2
        v[2] = 1.0;  // cos φ
        v[3] = 0.0;  // E1
        v[4] = E;    // E2
    });
    Particle projectile = Moving(1, 1000.0, Vector(0.1, 0.2, 0.3));
    Particle partner = Moving(2, 0.0, Vector(2.1, 0.2, 0.3)); // straight ahead: p = 0
    double sMin = 1e10;
    CollideWithPartner(context, projectile, partner, sMin);
    EXPECT_EQ(0.0, partner.ImpactParameter);
    EXPECT_SOFT_EQ(1.0, partner.Energy);     // E2/E
    EXPECT_EQ(Vector(1, 0, 0), partner.Dir); // μ = 1 along the path
    EXPECT_SOFT_EQ(1.9, sMin);               // x + x1
    EXPECT_SOFT_EQ(1.9, partner.Ghi);
    EXPECT_SOFT_EQ(2.15, partner.R.x); // recoil path starts x2 ahead
    EXPECT_EQ(0.0, projectile.Energy);
    EXPECT_SOFT_EQ(0.1 + 1.9, projectile.R.x);
    // Energy and momentum: the projectile keeps none, the partner has all of both.
    double Wp = 28.0, Wt = 28.0;
    EXPECT_SOFT_EQ(1.0, Norm(partner.Dir) * Norm(partner.Dir) * Wp / Wt);
}

TEST_F(CollideTest, ObliqueEncounterConservesMomentumAlongThePath) {
    // Elastic two-body kinematics for the recoil: cos φ and E2/E consistent with a lab angle.
    const double phi = 50.0 * M_PI / 180.0, mass = 28.0;
    const double transfer = std::cos(phi) * std::cos(phi); // equal masses: E2/E = cos²φ
    Fill([&](double E, double, double* v) {
        v[0] = -0.2;
        v[1] = 0.1;
        v[2] = std::cos(phi);
        v[3] = E * (1 - transfer);
        v[4] = E * transfer;
    });
    Particle projectile = Moving(1, 500.0, NullVector, Normalized(Vector(1, 1, 0)));
    Particle partner = Moving(2, 0.0, Vector(1.5, 0.5, 0.4));
    double sMin = 1e10;
    CollideWithPartner(context, projectile, partner, sMin);
    Vector D(1.5, 0.5, 0.4);
    Vector d = Normalized(Vector(1, 1, 0));
    double x = Dot(D, d);
    double p = std::sqrt(Dot(D, D) - x * x);
    EXPECT_SOFT_EQ(p, partner.ImpactParameter);
    double mu = std::sqrt(transfer * mass / mass);
    EXPECT_SOFT_NEAR(mu, Norm(partner.Dir), 1e-12);
    EXPECT_SOFT_NEAR(mu * std::cos(phi), Dot(partner.Dir, d), 1e-12);
    // The transverse part points from the path towards the partner.
    Vector n = Normalized(D - x * d);
    EXPECT_SOFT_NEAR(mu * std::sin(phi), Dot(partner.Dir, n), 1e-12);
    EXPECT_SOFT_EQ(x - 0.2, sMin);
}

TEST_F(CollideTest, PartnerBehindUsesTheSmallestLongitudinalDistance) {
    Fill([](double E, double, double* v) {
        v[0] = -0.3;
        v[1] = 0.0;
        v[2] = 0.5;
        v[3] = E;
        v[4] = 0;
    });
    Particle projectile = Moving(1, 200.0);
    Particle partner = Moving(2, 0.0, Vector(-1.0, 0.5, 0.0));
    double sMin = 0.2;
    CollideWithPartner(context, projectile, partner, sMin);
    EXPECT_SOFT_EQ(1e-05 - 0.3, partner.Ghi);
    EXPECT_SOFT_EQ(1e-05 - 0.3, sMin);             // competes for the minimum like any partner
    EXPECT_SOFT_EQ(1.0862e-05, partner.R.x + 1.0); // x2 raised to its lower bound
    EXPECT_SOFT_EQ(0.5, partner.ImpactParameter);
}

TEST_F(CollideTest, CosineIsClampedAndTinyTransfersZeroed) {
    Fill([](double E, double, double* v) {
        v[0] = 0;
        v[1] = 0;
        v[2] = 1.0000002;
        v[3] = E;
        v[4] = 1e-12 * E;
    });
    Particle projectile = Moving(1, 1000.0);
    Particle partner = Moving(2, 0.0, Vector(1.0, 0.5, 0.0));
    double sMin = 1e10;
    CollideWithPartner(context, projectile, partner, sMin);
    EXPECT_TRUE(std::isfinite(partner.Dir.x));
    EXPECT_EQ(NullVector, partner.Dir); // μ = 1e-6 < 1.0862e-05 in every component
}

TEST_F(CollideTest, NearlyHeadOnIsTreatedAsHeadOn) {
    Fill([](double E, double, double* v) {
        v[0] = 0;
        v[1] = 0;
        v[2] = 0.9;
        v[3] = 0.5 * E;
        v[4] = 0.5 * E;
    });
    Particle projectile = Moving(1, 1000.0);
    Particle partner = Moving(2, 0.0, Vector(1.0, 5e-8, 0.0));
    double sMin = 1e10;
    CollideWithPartner(context, projectile, partner, sMin);
    EXPECT_EQ(0.0, partner.Dir.y); // along the path only
    EXPECT_SOFT_EQ(std::sqrt(0.5), partner.Dir.x);
}
