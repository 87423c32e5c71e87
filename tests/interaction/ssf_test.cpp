/*
 * Checks the screening tables that SSF::Init fills: Φ in PhiTable and its derivative in DPhiTable,
 * at radii 0.005 Å apart. The first tests recompute the built-in forms from formulas or finite
 * differences and compare them point by point. The fixture tests write small screening files, let
 * Init read them through TABLES3DDIR, and check the interpolation, the derivative rule and the
 * refusals. Because Init ends the process on an unusable file, those refusals are run as exit
 * tests.
 */
#include "interaction/ssf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "test_util.h"

namespace {
// Recomputes the screening length in Å apart from SSF, so that the expected values do not come
// from the code under test. For 14 and 14, 14^0.23 is about 1.835, which gives 0.46838 / 3.670 =
// 0.1276 Å.
double Length(int z1, int z2) {
    return 0.4683766 / (std::pow(z1, 0.23) + std::pow(z2, 0.23));
}
} // namespace

TEST(SSF, UniversalFormForSiliconPair) {
    SSF ssf;
    SSF::Init(ssf, 14, 14, kUniversal);
    double a = Length(14, 14);
    EXPECT_SOFT_EQ(a, ssf.ScreeningLength);
    EXPECT_SOFT_NEAR(1.0, ssf.PhiTable[0], 1e-15); // the four coefficients add up to 1
    // The slope of c·exp(-b·r/a) at r = 0 is -c·b/a, so the four numbers are the products of
    // coefficient and exponent, for example 0.18179 · 3.2 = 0.581728. A changed coefficient has to
    // be changed here as well as in the sum below.
    EXPECT_SOFT_EQ(-(0.581728 + 0.480441078 + 0.112884522 + 0.005679072) / a, ssf.DPhiTable[0]);
    // The system's own coefficients at 1 Å.
    double x = 200 * 0.005 / a;
    // Point 200 lies at 200 · 0.005 = 1 Å, so x is 1 / 0.1276, about 7.84. The first exponential
    // has almost vanished there and the last two carry most of the value.
    double phi = 0.18179 * std::exp(-3.2 * x) + 0.50986 * std::exp(-0.9423 * x) +
                 0.28018 * std::exp(-0.4029 * x) + 0.02817 * std::exp(-0.2016 * x);
    EXPECT_SOFT_NEAR(phi, ssf.PhiTable[200], 1e-13);
}

TEST(SSF, UnknownCodesActAsUniversal) {
    SSF universal, seven, minusOne;
    SSF::Init(universal, 5, 14, kUniversal);
    SSF::Init(seven, 5, 14, 7);
    // 65535 is what -1 becomes in an unsigned 16-bit field. The comparison below is exact, so an
    // unknown code must run the same arithmetic as the universal one.
    SSF::Init(minusOne, 5, 14, 65535);
    for (int i = 0; i < kScreeningPoints; ++i) {
        ASSERT_EQ(universal.PhiTable[i], seven.PhiTable[i]);
        ASSERT_EQ(universal.DPhiTable[i], minusOne.DPhiTable[i]);
    }
    // The letter begins the name of the pair's table file, as in Zel0514.dat, so codes 1 and 6
    // share a name and an unknown code shares the universal one.
    EXPECT_EQ('Z', ScreeningLetter(7));
    EXPECT_EQ('Z', ScreeningLetter(65535));
    EXPECT_EQ('S', ScreeningLetter(1));
    EXPECT_EQ('S', ScreeningLetter(6));
    EXPECT_EQ('T', ScreeningLetter(2));
    EXPECT_EQ('B', ScreeningLetter(5));
}

TEST(SSF, AnalyticDerivativesMatchTheForms) {
    // Every tabulated derivative agrees with a central difference of the tabulated Φ.
    for (unsigned code : {kUniversal, kThomasFermi, kMoliere, kLenzJensen, kBohr}) {
        SSF ssf;
        SSF::Init(ssf, 5, 14, code);
        // The central difference needs both neighbours, so the last point is left out. Its error
        // grows with the third derivative, which for decaying exponentials is largest near r = 0;
        // the samples therefore start at point 10, or 0.05 Å.
        for (int i = 10; i < kScreeningPoints - 1; i += 37) {
            double numeric = (ssf.PhiTable[i + 1] - ssf.PhiTable[i - 1]) / (2 * 0.005);
            EXPECT_SOFT_NEAR(numeric, ssf.DPhiTable[i], 2e-3) << "code " << code << " i " << i;
        }
        // Point 0 has no left neighbour for a central difference, so it is just required to be
        // finite, which a form dividing by r or √r could miss.
        EXPECT_TRUE(std::isfinite(ssf.DPhiTable[0])) << code;
    }
    SSF bohr;
    SSF::Init(bohr, 5, 14, kBohr);
    // A single exponential exp(-r/a) has the derivative -Φ/a, so the two tables can be checked
    // against each other exactly. Point 17 is r = 0.085 Å.
    EXPECT_SOFT_EQ(-bohr.PhiTable[17] / bohr.ScreeningLength, bohr.DPhiTable[17]);
    EXPECT_SOFT_EQ(std::exp(-17 * 0.005 / bohr.ScreeningLength), bohr.PhiTable[17]);
}

class ScreeningFileTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    // Init puts this value before the file name, as the "./ssf0514.dat" in its messages shows, so
    // the files the tests write by bare name are the ones it opens.
    void SetUp() override { setenv("TABLES3DDIR", "./", 1); }
    void TearDown() override { unsetenv("TABLES3DDIR"); }
};

TEST_F(ScreeningFileTest, RowZeroNeverEntersAndRowsOneTwoExtrapolateBelow) {
    // Rows 1 and 2 on the line Φ = 1 - r, dΦ/dr = -1; row 0 differs between the two files.
    zbxtest::WriteFile("ssf0514.dat", "0.0 5 5\n0.1 0.9 -1\n0.2 0.8 -1\n1.0 0.5 -0.2\n");
    SSF a;
    SSF::Init(a, 5, 14, kFileWithDerivative);
    zbxtest::WriteFile("ssf0514.dat", "0.05 -7 3\n0.1 0.9 -1\n0.2 0.8 -1\n1.0 0.5 -0.2\n");
    SSF b;
    SSF::Init(b, 5, 14, kFileWithDerivative);
    // Row 0 differs in radius, value and derivative, so exact equality over the whole table shows
    // that none of its three numbers is used.
    for (int i = 0; i < kScreeningPoints; ++i) ASSERT_EQ(a.PhiTable[i], b.PhiTable[i]);
    // Points 0 to 40 cover 0 to 0.2 Å. Below point 20 (0.1 Å) the values are extrapolated from
    // rows 1 and 2, for example 0.95 at point 10, and from there on they are interpolated. The row
    // at 1.0 Å is off the line, so the check stops at row 2.
    for (int i = 0; i <= 40; ++i) {
        EXPECT_NEAR(1.0 - 0.005 * i, a.PhiTable[i], 1e-12) << i;
        EXPECT_NEAR(-1.0, a.DPhiTable[i], 1e-12) << i;
    }
}

TEST_F(ScreeningFileTest, FileWithoutDerivativeTakesBackwardDifferencesAndWritesW) {
    zbxtest::WriteFile("ssf0514.wopd", "0.0 1.0\n0.5 0.5\n1.0 0.25\n2.0 0.0\n");
    SSF s;
    SSF::Init(s, 5, 14, kFileWithoutDerivative);
    // The first point has no predecessor, so the value 1.0 takes its place in the backward
    // difference.
    EXPECT_SOFT_EQ((s.PhiTable[0] - 1.0) / 0.005, s.DPhiTable[0]);
    EXPECT_SOFT_EQ((s.PhiTable[300] - s.PhiTable[299]) / 0.005, s.DPhiTable[300]);
    // Init also writes the finished table beside its input, three numbers to a line. The loop ends
    // at the first failed read, so a malformed line would lower the count as a missing one does.
    std::ifstream w("ssf0514.w");
    int lines = 0;
    double r, phi, dphi;
    while (w >> r >> phi >> dphi) ++lines;
    EXPECT_EQ(kScreeningPoints, lines);
}

TEST_F(ScreeningFileTest, UnusableFilesAreRefusedNamingTheFile) {
    // The statement runs in a child process, so the exit does not end the test program. The
    // expected message is a regular expression, hence the escaped dots and parentheses.
    EXPECT_EXIT(
        {
            SSF s;
            SSF::Init(s, 5, 14, kFileWithDerivative);
        },
        zbxtest::ExitsWith(300),
        "# Error: SSF::Init, I can't read the specific screening function \\./ssf0514\\.dat");
    EXPECT_EXIT(
        {
            SSF s;
            SSF::Init(s, 5, 14, kFileWithoutDerivative);
        },
        zbxtest::ExitsWith(300),
        "# Error, SSF::Init, I can't read the specific screening function \\./ssf0514\\.wopd");
    zbxtest::WriteFile("ssf0514.dat", "0 1 0\n0.1 0.9 -1\n");
    EXPECT_EXIT(
        {
            SSF s;
            SSF::Init(s, 5, 14, kFileWithDerivative);
        },
        zbxtest::ExitsWith(300), "ssf0514.dat has 2 rows \\(3 to 1000 needed\\)");
    // The radius falls from 0.2 to 0.1 at the third row, and the message counts rows from 1. Three
    // rows are enough to pass the row count check, so the order is what gets refused.
    zbxtest::WriteFile("ssf0514.dat", "0 1 0\n0.2 0.9 -1\n0.1 0.8 -1\n");
    EXPECT_EXIT(
        {
            SSF s;
            SSF::Init(s, 5, 14, kFileWithDerivative);
        },
        zbxtest::ExitsWith(300),
        "radii of the screening function \\./ssf0514\\.dat do not increase at row 3");
    // One row more than the limit, with radii rising steadily from 0 to 10, so that nothing but
    // the count can be at fault.
    std::string many;
    for (int i = 0; i < 1001; ++i) many += std::to_string(i * 0.01) + " 1 0\n";
    zbxtest::WriteFile("ssf0514.dat", many);
    EXPECT_EXIT(
        {
            SSF s;
            SSF::Init(s, 5, 14, kFileWithDerivative);
        },
        zbxtest::ExitsWith(300), "has more than 1000 rows");
}
