#include "density/edt3d.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "test_util.h"

namespace {
// A 4 x 5 x 6 grid over a 2 x 2.5 x 3 Å box holding 1 + i + 10j + 100k.
EDT MakeGrid() {
    EDT t;
    t.Allocate(2.0, 2.5, 3.0, 4, 5, 6);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 6; ++k) t.Set(i, j, k, 1 + i + 10 * j + 100 * k);
    return t;
}
double GridX(const EDT& t, int axis, int i) {
    return -t.Side[axis] / 2 + i * t.Side[axis] / t.Points[axis];
}
long FileSize(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? long(s.st_size) : -1;
}
} // namespace

TEST(EDT, DensityAtGridPointsReturnsTheStoredValues) {
    EDT t = MakeGrid();
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j)
            for (int k = 0; k <= 4; ++k)
                EXPECT_SOFT_NEAR(1 + i + 10 * j + 100 * k,
                                 t.DensityAt(GridX(t, 0, i), GridX(t, 1, j), GridX(t, 2, k)),
                                 1e-12);
    t.Release();
}

TEST(EDT, DensityIsTrilinearAndPeriodic) {
    EDT t = MakeGrid();
    // Linear data: the interpolation is exact inside the grid.
    double x = GridX(t, 0, 1) + 0.2, y = GridX(t, 1, 2) + 0.1, z = GridX(t, 2, 3) + 0.3;
    double expected = 1 + (1 + 0.2 / 0.5) + 10 * (2 + 0.1 / 0.5) + 100 * (3 + 0.3 / 0.5);
    EXPECT_SOFT_NEAR(expected, t.DensityAt(x, y, z), 1e-12);
    for (int n : {-2, -1, 1, 3}) {
        EXPECT_SOFT_NEAR(t.DensityAt(x, y, z), t.DensityAt(x + n * 2.0, y, z), 1e-12);
        EXPECT_SOFT_NEAR(t.DensityAt(x, y, z), t.DensityAt(x, y + n * 2.5, z - n * 3.0), 1e-12);
    }
    // The last interval is extrapolated from the last two planes, not wrapped.
    EXPECT_SOFT_NEAR(1 + 3.5 + 0 + 0,
                     t.DensityAt(GridX(t, 0, 3) + 0.25, GridX(t, 1, 0), GridX(t, 2, 0)), 1e-12);
    t.Release();
}

TEST(EDT, AxisIndicesOfManyPointsMatchOnePointAtATime) {
    // Both signs, whole multiples of the box (-0 and +0 after the wrap), the clamped last
    // interval, far images; an odd count for the remainder of the vector loop.
    const double L = 5.431, inverse = 1.0 / L;
    const double x[] = {0.0,
                        -0.0,
                        1e-300,
                        -1e-300,
                        L / 2,
                        -L / 2,
                        L,
                        -L,
                        3 * L,
                        -7 * L,
                        2.7,
                        -2.7,
                        0.123,
                        -0.123,
                        1e7,
                        -1e7 + 0.3,
                        99999.9,
                        0.5 * L - 1e-12,
                        -0.5 * L + 1e-12};
    const int count = sizeof x / sizeof x[0];
    for (int N : {2, 5, 112}) {
        int index[count];
        double fraction[count];
        EdtAxisIndices(x, count, L, inverse, N, index, fraction);
        for (int n = 0; n < count; ++n) {
            double expected;
            ASSERT_EQ(EdtAxisIndex(x[n], L, inverse, N, expected), index[n]) << x[n];
            ASSERT_EQ(expected, fraction[n]) << x[n];
        }
    }
}

TEST(EDT, EmptyCornersTakeTheLargestCornerAndNothingFallsBelowTheFloor) {
    EDT t;
    t.Allocate(1, 1, 1, 2, 2, 2);
    for (int n = 0; n < 8; ++n) t.Data[n] = 0.0;
    EXPECT_EQ(1e-10, t.DensityAt(0.1, 0.2, 0.3));
    t.Data[7] = 8.0; // one non-empty corner: every empty one reads 8
    EXPECT_SOFT_EQ(8.0, t.DensityAt(-0.3, -0.1, 0.2));
    t.Release();
}

class EDTFileTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    void SetUp() override { setenv("EDTDIR", "./", 1); }
    void TearDown() override { unsetenv("EDTDIR"); }
};

TEST_F(EDTFileTest, BinaryFileHasTheFixedHeaderAndRoundTrips) {
    EDT t = MakeGrid();
    testing::internal::CaptureStderr();
    t.SaveBinTable3D("./grid", "density test");
    EXPECT_EQ("# Binary 3D density table written (./grid.lit)\n",
              testing::internal::GetCapturedStderr());
    std::string content = zbxtest::ReadFile("grid.lit");
    const size_t data = 301 + 4 * 5 * 6 * 8;
    EXPECT_EQ(0u, content.find(" EDT File ( ./grid.lit ) \n  LADO (A)   N_POINTS\n 2.000000 4\n"
                               " 2.500000 5\n 3.000000 6 "));
    EXPECT_EQ('\n', content[300]);
    // The layout is followed by the record of what the table was computed from.
    EXPECT_EQ(data, content.find("#zorbex-cache v1 bytes=1261 sum="));
    EXPECT_EQ("inputs=density test\n", content.substr(content.size() - 20));

    EDT back;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, back.ReadTable3D("grid", 1, "density test"));
    EXPECT_EQ("# 3D binary density table read\n#\t(./grid.lit) 960/960\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(4, back.Points[0]);
    EXPECT_EQ(3.0, back.Side[2]);
    EXPECT_EQ(30, back.StrideX);
    for (int n = 0; n < 120; ++n) EXPECT_EQ(t.Data[n], back.Data[n]);
    t.Release();
    back.Release();
}

TEST_F(EDTFileTest, ATableReadBackTakesTheExactEdgesOfItsCell) {
    // Vegard's edge of Si0.8Ge0.2 is 5.476000000000001 A: the header keeps 6 decimals, and a
    // run that read the table followed other trajectories than the run that computed it.
    const double edge = 0.8 * 5.43 + 0.2 * 5.66;
    ASSERT_NE(5.476, edge);
    EDT t;
    t.Allocate(edge, edge, 2.0, 4, 4, 4);
    for (int n = 0; n < 64; ++n) t.Data[n] = 0.01 * n;
    testing::internal::CaptureStderr();
    t.SaveBinTable3D("./vegard", "density");
    EDT back;
    EXPECT_EQ(0, back.ReadTable3D("vegard", 1, "density"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(5.476, back.Side[0]);                     // as the header has it
    back.TakeExactSides(Vector(edge, edge, 2.0000009)); // the last: another cell
    EXPECT_EQ(edge, back.Side[0]);
    EXPECT_EQ(1.0 / edge, back.InverseSide[1]);
    EXPECT_EQ(2.0, back.Side[2]);
    t.Release();
    back.Release();
}

TEST_F(EDTFileTest, IADSSizedTableFileIs301Plus11239424BytesAndItsRecord) {
    EDT t;
    t.Allocate(5.431, 5.431, 5.431, 112, 112, 112);
    for (int n = 0; n < 112 * 112 * 112; ++n) t.Data[n] = 1.0;
    testing::internal::CaptureStderr();
    t.SaveBinTable3D("./EDT_Si", "x");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(301 + 11239424 + 62, FileSize("EDT_Si.lit"));
    t.Release();
}

TEST_F(EDTFileTest, ATablesRecordDecidesWhetherItIsUsed) {
    // A cache file is used only when it records the inputs of this run and its checksum holds:
    // another basis, a flipped byte or a file of an earlier version is reported and left alone.
    EDT t = MakeGrid();
    testing::internal::CaptureStderr();
    t.SaveBinTable3D("./grid", "density A");
    testing::internal::GetCapturedStderr();
    const std::string good = zbxtest::ReadFile("grid.lit");
    struct Case {
        std::string content;
        const char* inputs;
        bool user;
        int result;
        const char* said;
    };
    std::string flipped = good;
    flipped[400] ^= 0x10;
    std::string zeros = good;
    std::fill(zeros.begin() + 301, zeros.begin() + 301 + 960, '\0');
    const Case cases[] = {
        {good, "density A", false, 0, "# 3D binary density table read"},
        {good, "density B", false, 1, "computed from other inputs (density A); not used"},
        {flipped, "density A", false, 1, "is damaged (its checksum fails)"},
        {zeros, "density A", false, 1, "is damaged (its checksum fails)"},
        {good.substr(0, 301 + 960), "density A", false, 1, "no record of the inputs"},
        {good.substr(0, 301 + 960), "density A", true, 0, "# 3D binary density table read"},
        {good.substr(0, 301 + 900), "density A", true, 1, "is incomplete"},
    };
    for (const Case& c : cases) {
        zbxtest::WriteFile("grid.lit", c.content);
        EDT back;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, back.ReadTable3D("grid", 0, c.inputs, c.user)) << c.said;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.said)) << err;
        back.Release();
    }
    t.Release();
}

TEST_F(EDTFileTest, TextTableIsReadAndConvertedToBinary) {
    ASSERT_EQ(0, system("mkdir -p edt"));
    const std::string table = "any header\nline two\n 1.0 2 1.0 2 1.0 2 rest ignored\n"
                              "1 2 3 4\n5 6 7 8\n";
    zbxtest::WriteFile("edt/cell", table);
    setenv("EDTDIR", "edt/", 1);
    EDT t;
    testing::internal::CaptureStderr();
    // A text table of the user's own (named with EDTFile[): read, and its binary copy records
    // the text's checksum.
    EXPECT_EQ(0, t.ReadTable3D("cell", 1, "density of the basis", true));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# 3D ASCII density table read\n\t(edt/cell)\n"));
    EXPECT_EQ(6.0, t.Data[5]);
    EXPECT_EQ(8.0, t.Data[7]);
    EXPECT_EQ(365u, zbxtest::ReadFile("edt/cell.lit").find("#zorbex-cache v1 bytes=365 "));

    EDT again; // the binary form is preferred now
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, again.ReadTable3D("cell", 1, "density of the basis", true));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("# 3D binary density table read"));
    // The text edited: the binary copy no longer matches it and the text is read again.
    zbxtest::WriteFile("edt/cell", table.substr(0, table.size() - 2) + "9\n");
    EDT edited;
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, edited.ReadTable3D("cell", 1, "density of the basis", true));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# 3D ASCII density table read"));
    EXPECT_EQ(9.0, edited.Data[7]);
    edited.Release();
    // A text table that is short of numbers, or holds a word that is not one, is not padded.
    for (const char* body : {"1 2 3 4\n5\n", "1 2 3 4\n5 x 7 8\n"}) {
        zbxtest::WriteFile("edt/cut", std::string("h\nh\n 1.0 2 1.0 2 1.0 2\n") + body);
        EDT cut;
        testing::internal::CaptureStderr();
        EXPECT_EQ(1, cut.ReadTable3D("cut", 1, "density", true)) << body;
        EXPECT_NE(std::string::npos,
                  testing::internal::GetCapturedStderr().find("readable values of 8; not used"));
    }
    t.Release();
    again.Release();
}

TEST_F(EDTFileTest, MissingTableIsReportedAndNotFatal) {
    EDT t;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, t.ReadTable3D("nothing", 0, "density"));
    EXPECT_EQ("# Error: EDT::ReadTable3D, File not found: ./nothing\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(EDTFileTest, ShortBinaryFileIsTreatedAsMissing) {
    EDT t = MakeGrid();
    testing::internal::CaptureStderr();
    t.SaveBinTable3D("./grid", "density");
    testing::internal::GetCapturedStderr();
    std::string content = zbxtest::ReadFile("grid.lit");
    zbxtest::WriteFile("grid.lit", content.substr(0, 301 + 952)); // no record either
    EDT back;
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, back.ReadTable3D("grid", 0, "density", true));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("is incomplete (952/960 data bytes); not used"));
    EXPECT_NE(std::string::npos, err.find("File not found: ./grid"));
    t.Release();
}
