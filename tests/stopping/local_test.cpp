#include "stopping/local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// The friction of the pair, its table prepared first (read or computed).
double Fff(Inel& inel, double R, double Z1, double Z2) {
    inel.Prepare(int(Z1), int(Z2));
    return inel.FFF(R, Z1, Z2);
}

class InelTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    Inel inel;
    void SetUp() override {
        setenv("TABLES3DDIR", "./", 1);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        inel.Release();
    }
};
} // namespace

TEST_F(InelTest, PairTableIsSymmetricInOneFileSmallerNumberFirst) {
    double a = Fff(inel, 0.731, 5, 14);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              err.find("# Generating     local inelastic stopping table, Z1 = 14, Z2 = 5 : 1000"));
    EXPECT_TRUE(fs::exists("InelLocal_05_14.dat"));
    EXPECT_EQ(8000u, zbxtest::DataBytes("InelLocal_05_14.dat"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(a, Fff(inel, 0.731, 14, 5));
    EXPECT_EQ(inel.tables[14][5], inel.tables[14][5]);
    EXPECT_EQ(nullptr, inel.tables[5][14]);

    Inel fresh; // a later run reads the file
    EXPECT_EQ(a, Fff(fresh, 0.731, 14, 5));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Reading ./InelLocal_05_14.dat"));
    fresh.Release();
    testing::internal::CaptureStderr();
}

TEST_F(InelTest, LookupPlacesEntriesAtTheirGridAndEvaluatesFarDistancesDirectly) {
    Fff(inel, 1.0, 5, 14);
    const double* t = inel.tables[14][5];
    for (int k : {0, 1, 100, 998}) EXPECT_SOFT_NEAR(t[k], Fff(inel, 0.015 * k, 5, 14), 1e-10) << k;
    // Entry k was computed at 0.001 + 0.015k.
    EXPECT_SOFT_EQ(inel.G(0.001 + 0.015 * 300, 14, 5), t[300]);
    EXPECT_EQ(inel.G(14.985, 14, 5), Fff(inel, 14.985, 5, 14));
    EXPECT_EQ(inel.G(20.0, 14, 5), Fff(inel, 20.0, 14, 5));
    // Far enough that both reduced distances pass 30: the sums become 1e-10.
    EXPECT_SOFT_EQ((14.0 * 14 + 5.0 * 5) * 1e-10 * 7.549079e-15, Fff(inel, 40.0, 5, 14));
    // Friction falls with distance.
    EXPECT_GT(Fff(inel, 0.2, 5, 14), Fff(inel, 1.0, 5, 14));
    EXPECT_GT(Fff(inel, 1.0, 5, 14), Fff(inel, 3.0, 5, 14));
}

TEST_F(InelTest, ACutOrDamagedTableFileIsComputedAgain) {
    double a = Fff(inel, 0.5, 5, 14);
    inel.Release();
    const std::string whole = zbxtest::ReadFile("InelLocal_05_14.dat");
    std::string flipped = whole;
    flipped[1234] ^= 0x01;
    struct Case {
        std::string content;
        const char* said;
    };
    for (const Case& c : {Case{whole.substr(0, 100), "no record of the inputs"},
                          Case{flipped, "damaged (its checksum fails)"}}) {
        zbxtest::WriteFile("InelLocal_05_14.dat", c.content);
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(a, Fff(inel, 0.5, 5, 14));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.said)) << err;
        EXPECT_NE(std::string::npos, err.find("# Generating")) << err;
        EXPECT_EQ(whole, zbxtest::ReadFile("InelLocal_05_14.dat"));
        inel.Release();
        testing::internal::CaptureStderr();
    }
}

namespace {
// B (11 amu) passing Si: the legs from P along X, the energy from E0 to E1, each of length L,
// the partner from Q to Q2 and then along U, the outgoing leg along Out.
double BoronOnSilicon(Inel& inel, const Vector& P, const Vector& X, double E0, double E1, double L,
                      const Vector& Q, const Vector& Q2, const Vector& U, const Vector& Out) {
    CollisionLegs legs;
    legs.P = P;
    legs.In = X;
    legs.EStart = E0;
    legs.EEnd = E1;
    legs.L = L;
    legs.QStart = Q;
    legs.QEnd = Q2;
    legs.PartnerOut = U;
    legs.Out = Out;
    return inel.LocalLoss({5, 11, 14}, legs);
}
} // namespace

TEST_F(InelTest, LocalLossLegs) {
    inel.Prepare(5, 14);
    const Vector P(0, 0, 0), X(1, 0, 0);
    EXPECT_EQ(0.0, BoronOnSilicon(inel, P, X, 1000, 900, 0.0, Vector(1, 0.5, 0), Vector(1, 0.5, 0),
                                  X, X));
    double near =
        BoronOnSilicon(inel, P, X, 1000, 900, 1.0, Vector(0.5, 0.3, 0), Vector(0.5, 0.3, 0), X, X);
    double far =
        BoronOnSilicon(inel, P, X, 1000, 900, 1.0, Vector(0.5, 1.5, 0), Vector(0.5, 1.5, 0), X, X);
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0.0);
    EXPECT_LT(near, 100.0); // a few eV per close encounter at keV energies
    // The outgoing leg runs at the start speed: with the incoming leg far from the partner
    // (19 Å and more: friction 1e-10 of the near value) and the outgoing leg passing close to
    // it, the end energy of the incoming leg does not matter, the start energy does.
    const Vector Q(20.0, 19.0, 0), Dout(0, 1, 0);
    double a = BoronOnSilicon(inel, P, X, 1000, 900, 20.0, Q, Q, NullVector, Dout);
    double b = BoronOnSilicon(inel, P, X, 1000, 100, 20.0, Q, Q, NullVector, Dout);
    double c = BoronOnSilicon(inel, P, X, 500, 100, 20.0, Q, Q, NullVector, Dout);
    EXPECT_SOFT_NEAR(a, b, 1e-6);
    EXPECT_GT(std::fabs(a - c), 1e-3 * a);
}
