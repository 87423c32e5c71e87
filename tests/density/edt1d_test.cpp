#include "density/edt1d.h"
#include "support/directories.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_util.h"

namespace {
void WritePairs(const std::string& path, int n, int zeroAt = -1) {
    std::ofstream out(path);
    out.precision(17);
    for (int i = 0; i < n; ++i)
        out << 0.01 * (i + 1) << " " << (i == zeroAt ? 0.0 : std::exp(-0.01 * (i + 1))) << "\n";
}

class EDT1DTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    EDT1D table;
    void SetUp() override { setenv("EDTDIR", "./", 1); }
};
} // namespace

TEST_F(EDT1DTest, ReadsAtMost2000PairsAndStopsAtTheFirstNonPositiveDensity) {
    WritePairs("long.den", 2500);
    table.ReadTable("long.den", 0);
    EXPECT_EQ(1999, table.Last);
    EXPECT_DOUBLE_EQ(20.0, table.MaxRadius());

    WritePairs("zero.den", 10, 4); // fifth pair has density 0
    table.ReadTable("zero.den", 0);
    EXPECT_EQ(3, table.Last);
}

TEST_F(EDT1DTest, RadiiThatDoNotIncreaseAreRefused) {
    // A repeated radius made the interpolation divide by zero (NaN densities).
    zbxtest::WriteFile("twice.den", "0.1 5\n0.2 4\n0.2 3\n0.3 2\n0.4 1\n");
    EXPECT_EXIT(table.ReadTable("twice.den", 0), zbxtest::ExitsWith(300),
                "twice.den, pair 3: radius 0.2 A does not exceed the one before \\(0.2 A\\)");
    zbxtest::WriteFile("back.den", "0.1 5\n0.3 4\n0.2 3\n0.4 2\n0.5 1\n");
    EXPECT_EXIT(table.ReadTable("back.den", 0), zbxtest::ExitsWith(300), "the radii must increase");
}

TEST_F(EDT1DTest, ValueInterpolatesTheLogarithm) {
    WritePairs("exp.den", 100);
    table.ReadTable("exp.den", 0);
    // ln(rho) is linear in r here, so interpolation and extrapolation are exact.
    for (double r : {0.02, 0.035, 0.5, 0.9999, 1.0, 1.5, 0.003}) {
        EXPECT_SOFT_NEAR(std::exp(-r), table.Value(r), 1e-12) << "r = " << r;
    }
    for (int i = 2; i <= table.Last; i += 17)
        EXPECT_SOFT_NEAR(std::exp(table.LogDensity[i]), table.Value(table.Radius[i]), 1e-12);
    EXPECT_EQ(0.0, table.Value(0.0));
    EXPECT_EQ(0.0, table.Value(-1.0));
}

TEST_F(EDT1DTest, BelowTheSecondPointTheFirstIntervalIsNotUsed) {
    {
        std::ofstream out("kink.den");
        out << "0.1 100\n0.2 1\n0.3 0.1\n0.4 0.01\n"; // a kink between points 0 and 1
    }
    table.ReadTable("kink.den", 0);
    // Extrapolated along points 1..2: ln rho = -(r - 0.2)·ln(10)/0.1.
    EXPECT_SOFT_NEAR(std::pow(10.0, 0.5), table.Value(0.15), 1e-12);
}

TEST_F(EDT1DTest, ResetTableEvaluatesToZero) {
    table.Reset();
    EXPECT_EQ(1, table.Last);
    EXPECT_EQ(0.0, table.Value(1.0));
}

TEST_F(EDT1DTest, EdtDirIsAPrefixOrAFolder) {
    ASSERT_EQ(0, system("mkdir -p tables"));
    WritePairs("tables/N05.den", 10);
    setenv("EDTDIR", "tables/", 1);
    testing::internal::CaptureStderr();
    table.ReadTable("N05.den", 1);
    EXPECT_EQ("(tables/N05.den) ND = 9\n", testing::internal::GetCapturedStderr());

    // Without the flag, EDTDIR is not used.
    EXPECT_EXIT(table.ReadTable("N05.den", 0), zbxtest::ExitsWith(300),
                "# Error: EDT1D::ReadTable, File \\(1D\\) not found: N05\\.den \\(looked in "
                "\\./N05\\.den\\)");
    // A value that names a folder without its "/" is used as that folder, and said once.
    setenv("EDTDIR", "tables", 1);
    testing::internal::CaptureStderr();
    table.ReadTable("N05.den", 1);
    table.ReadTable("N05.den", 1);
    EXPECT_EQ("# EDTDIR=tables names a folder: its files are tables/...\n(tables/N05.den) ND = "
              "9\n(tables/N05.den) ND = 9\n",
              testing::internal::GetCapturedStderr());
    // Any other prefix is glued as given (a table the program does not ship: nowhere else).
    WritePairs("tables/Q05.den", 10);
    setenv("EDTDIR", "tab", 1);
    EXPECT_EXIT(table.ReadTable("Q05.den", 1), zbxtest::ExitsWith(300),
                "File \\(1D\\) not found: Q05\\.den \\(looked in tab, .*/data/radial/\\)");
    unsetenv("EDTDIR");
}

TEST_F(EDT1DTest, TablesWithFewerThanFourPointsAreRefused) {
    WritePairs("short.den", 10, 3); // three usable points
    EXPECT_EXIT(table.ReadTable("short.den", 0), zbxtest::ExitsWith(300),
                "# Error: EDT1D::ReadTable, File \\(1D\\) holds 3 usable points \\(4 needed\\): "
                "\\./short\\.den");
}

// The shipped radial densities: every table holds the whole atom.
TEST(RadialData, EveryShippedTableIntegratesToItsAtomicNumber) {
    for (int Z = 1; Z <= 92; ++Z) {
        char name[64];
        std::snprintf(name, sizeof(name), "%s/data/radial/N%02d.den", ZORBEX_SOURCE_DIR, Z);
        std::ifstream in(name);
        ASSERT_TRUE(in) << name;
        double r0 = 0, d0 = 0, r, d, electrons = 0, previous = -1;
        int points = 0;
        while (in >> r >> d) {
            ASSERT_GT(r, previous) << name;
            ASSERT_GT(d, 0.0) << name;
            if (points > 0) electrons += 2.0 * M_PI * (r0 * r0 * d0 + r * r * d) * (r - r0);
            r0 = r;
            d0 = d;
            previous = r;
            ++points;
        }
        EXPECT_LE(points, 2000) << name;
        EXPECT_NEAR(Z, electrons, 0.005 * Z) << name;
    }
}

TEST(RadialData, SiliconShowsItsThreeShells) {
    // 4πr²ρ of Si has one maximum per shell (K, L, M).
    EDT1D si;
    std::string dir = std::string(ZORBEX_SOURCE_DIR) + "/data/radial/";
    setenv("EDTDIR", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    si.ReadTable("N14.den", 1);
    testing::internal::GetCapturedStderr();
    unsetenv("EDTDIR");
    int maxima = 0;
    auto shell = [&](int i) { return si.Radius[i] * si.Radius[i] * std::exp(si.LogDensity[i]); };
    for (int i = 1; i < si.Last; ++i)
        if (shell(i) > shell(i - 1) && shell(i) > shell(i + 1)) ++maxima;
    EXPECT_EQ(3, maxima);
}

// Without a table of one's own in EDTDIR (or without EDTDIR) the shipped radial tables are
// read; computed tables go to the user's cache folder.
TEST_F(EDT1DTest, ShippedTablesAreFoundWithoutEdtDir) {
    ASSERT_EQ(0, system("mkdir -p empty"));
    setenv("EDTDIR", "empty/", 1);
    const std::string shipped = std::string(ZORBEX_SOURCE_DIR) + "/data/radial/N14.den";
    std::string searched;
    EXPECT_EQ(shipped, RadialTablePath("N14.den", &searched));
    EXPECT_TRUE(searched.empty());
    testing::internal::CaptureStderr();
    table.ReadTable("N14.den", 1);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("data/radial"));
    // A table of one's own wins.
    WritePairs("empty/N14.den", 10);
    EXPECT_EQ("empty/N14.den", RadialTablePath("N14.den"));
    unsetenv("EDTDIR");
}
