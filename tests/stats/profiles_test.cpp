/*
 * Checks the output files that ion records are turned into: depth and path profiles, a 50 × 50 ×
 * 50 concentration map and a coordinate list. The fixture fills one small histogram with round
 * numbers, so the expected header, scale factor and integrals can be worked out by hand. Profile
 * tests write a file, read it back as rows of numbers and compare them with the bins. Map tests
 * add records to a Histogram3D, write it and decode the binary file by byte offset. The last test
 * checks how one stopped ion is copied over the beam spot.
 */
#include "stats/profiles.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <fstream>
#include <sstream>

#include "test_util.h"

namespace {
class ProfilesTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    Hist hist;
    // Leaves 41 records of weight 0.5: 40 at depths 10 to 49 Å and one above the surface at -2 Å.
    // The total weight is therefore 20.5 and the depth range 49 Å, numbers the tests below rely
    // on. Compute must follow the last Add, as the savers read the bins it fills.
    void SetUp() override {
        ASSERT_EQ(0, system("mkdir -p out"));
        hist.Initialize(0, 1e10, 1e14);
        for (int n = 0; n < 40; ++n) hist.Add(10.0 + n, 0.5, 20.0 + 2 * n);
        hist.Add(-2.0, 0.5, 3.0);
        hist.Compute();
    }
    // Drops the first `skip` lines, then makes one row per line. Reading a row stops at the first
    // word that is no number, so too small a skip shows up as extra or short rows.
    static std::vector<std::vector<double>> Rows(const std::string& path, int skip) {
        std::ifstream in(path);
        std::string line;
        for (int i = 0; i < skip; ++i) std::getline(in, line);
        std::vector<std::vector<double>> rows;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<double> row;
            double v;
            while (words >> v) row.push_back(v);
            rows.push_back(row);
        }
        return rows;
    }
};
} // namespace

TEST_F(ProfilesTest, DepthProfileNamesHeaderAndNormalisation) {
    SaveHisto("out", hist, 1, "Histo1D.", 1, 100, 100);
    std::string text = zbxtest::ReadFile("out/.Histo1D._01");
    // Dose over total weight gives atoms/cm² per unit of weight; dividing by the bin width, 49/100
    // Å times 1e-8 cm/Å, makes it a concentration.
    const double F = 100 * 1e14 / (20.5 * 1e-8 * 49.0);
    std::ostringstream header;
    header << "# 100 20.5 41 " << F * 0.5 << "\n";
    EXPECT_EQ(0u, text.find(header.str()));
    auto rows = Rows("out/.Histo1D._01", 1);
    ASSERT_EQ(100u, rows.size());
    // Row i: depth i·49/100 Å in nm, F·bin, and the one-error band.
    EXPECT_SOFT_NEAR(20 * 49.0 / 100 * 0.1, rows[20][0], 1e-5);
    // Bin 20 spans 9.8 to 10.29 Å and so holds just the record at 10 Å: weight 0.5, error 0.5/√1.
    EXPECT_SOFT_NEAR(F * hist.DepthBins[20], rows[20][1], 1e-5);
    EXPECT_SOFT_NEAR((hist.DepthBins[20] - hist.BinErrors[20]) * F, rows[20][2], 1e-5);
    EXPECT_SOFT_NEAR(-1e10 * F, rows[0][2], 1e-5); // empty bin: a huge band
    // The concentration integrates to the dose recorded below the surface.
    double integral = 0;
    // Each bin counts as concentration times its width in cm. Of the weight 20.5, the bins written
    // hold 19.5: the record at -2 Å and the deepest one are missing from them but still count in
    // the divisor.
    for (const auto& r : rows) integral += r[1] * 49.0 / 100 * 1e-8;
    EXPECT_SOFT_NEAR(1e14 * (20.0 - 0.5 * 1) / 20.5, integral, 1e-5); // the deepest is in bin 100

    // Not the full dose: a checkpoint after 50 of 100 ions shows half the concentration.
    SaveHisto("out", hist, 1, "Histo1D.", 0, 50, 100);
    auto half = Rows("out/.Histo1D._01", 1);
    EXPECT_SOFT_NEAR(rows[30][1] / 2, half[30][1], 1e-5);
    // The label and the two-digit projectile number are joined, so a label already ending in 02
    // gives .Histo1D.02_02.
    SaveHisto("out", hist, 2, "Histo1D.02", 1, 100, 100);
    EXPECT_TRUE(std::ifstream("out/.Histo1D.02_02").good());
    EXPECT_EXIT(SaveHisto("missing", hist, 1, "x", 1, 1, 1), zbxtest::ExitsWith(301),
                "# Error: SaveHisto, Can't create missing/.x_01");
    EXPECT_EXIT(SaveHistoR("missing", hist, 1, "x"), zbxtest::ExitsWith(301),
                "# Error: SaveHistoR, Can't create missing/.D_x_01");
}

TEST_F(ProfilesTest, PathProfileAndDepthProfileAgreeForDepthAsThirdValue) {
    Hist same;
    same.Initialize(0, 1e10, 1e14);
    // The third value equals the depth, so both profiles have the same range and bins and must
    // agree exactly, row by row.
    for (int n = 0; n < 40; ++n) same.Add(10.0 + n, 0.5, 10.0 + n);
    same.Compute();
    SaveHisto("out", same, 3, "H", 1, 40, 40);
    SaveHistoR("out", same, 3, "H");
    std::string text = zbxtest::ReadFile("out/.D_H_03");
    EXPECT_EQ(0u,
              text.find("#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n# 20 40\n"
                        "#  Distance_travelled(nm), Conc. (at/cm^3\n"));
    // The depth file has one header line, the path file three.
    auto depth = Rows("out/.H_03", 1), path = Rows("out/.D_H_03", 3);
    ASSERT_EQ(100u, path.size());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(depth[i][1], path[i][1]) << i;
}

TEST_F(ProfilesTest, CountsLine) {
    testing::internal::CaptureStdout();
    PrintHistCounts(hist, 4);
    EXPECT_EQ("\nProjectile 4,\tReal ions = 20.5,\tVirtual ions = 41\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(ProfilesTest, ConcentrationMapAndCoordinates) {
    auto map = std::make_unique<Histogram3D>();
    Histogram3D& entry = *map;
    for (int n = 0; n < 10; ++n) entry.Ions.Add({100.0 + 10 * n, -5.0 + n, 2.0 * n, 0.25, 300.0});
    // Counts in the real ions, 10 · 0.25 + 0.5 = 3.0, and as the 16.67 % outside (0.5/3), but lies
    // in no cell.
    entry.Ions.Add({-1.0, 0.0, 0.0, 0.5, 10.0}); // above the surface
    WriteHisto3D("out", entry, 1, 1e14, 5.431 * 5.431, 1);
    std::string bin = zbxtest::ReadFile("out/Ion.01.histo3D.bin");
    // Three 32-bit cell counts, six doubles of ranges, then 50³ doubles, which start at byte 60.
    ASSERT_EQ(size_t(12 + 48 + 125000 * 8), bin.size());
    int32_t cells[3];
    double range[6];
    // Copied out with memcpy because the doubles start at bytes 12 and 60, which are not multiples
    // of 8.
    std::memcpy(cells, bin.data(), 12);
    std::memcpy(range, bin.data() + 12, 48);
    EXPECT_EQ(50, cells[0]);
    // The x range starts at the surface, 0, not at the shallowest record (100); y and z run from
    // their smallest to their largest value.
    EXPECT_EQ((std::vector<double>{0, 190, -5, 4, 0, 18}), std::vector<double>(range, range + 6));
    // The deepest image sits exactly at the largest x: it goes into the last cell.
    double total = 0, last = 0;
    for (int c = 0; c < 125000; ++c) {
        double v;
        std::memcpy(&v, bin.data() + 60 + 8 * c, 8);
        total += v;
    }
    // Cell (i, j, k) is at i·2500 + j·50 + k. The tenth record, (190, 4, 18), is the largest on
    // all three axes and belongs in cell (49, 49, 49).
    std::memcpy(&last, bin.data() + 60 + 8 * (49 * 2500 + 49 * 50 + 49), 8);
    EXPECT_GT(last, 0.0);
    const double V = (190.0 / 50) * (9.0 / 50) * (18.0 / 50);
    // The factor 1e8 is what remains of Å² to cm² (1e-16) over Å³ to cm³ (1e-24).
    const double K = (1e14 / 3.0) * 5.431 * 5.431 / V * 1e8;
    EXPECT_SOFT_NEAR(2.5 * K, total, 1e-9); // weights below the surface times K
    std::string text = zbxtest::ReadFile("out/Ion.01.histo3D.dat");
    EXPECT_EQ(
        0u,
        text.find("# Real Ions    = 3.0\n# Virtual Ions = 11\n# Real Ions outside = 16.67 %\n"));

    WriteCoordinates("out", entry, 1, 1e14);
    std::string coords = zbxtest::ReadFile("out/Ion.01.coordinates.dat");
    EXPECT_NE(std::string::npos,
              coords.find("    100.00      -5.00       0.00     0.250000     300.00\n"));
    EXPECT_NE(
        std::string::npos,
        coords.find(
            "# Dose (at/cm^2) Real_Ions Virtual_Ions\n#          1e+14         3           11\n"));
    entry.Ions.Clear();

    WriteCoordinates("out", entry, 2, 1e14); // no image: header and summary with zeros
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("out/Ion.02.coordinates.dat")
                                     .find("#          1e+14         0            0\n"));
    EXPECT_EXIT(WriteHisto3D("out", entry, 2, 1e14, 29.5, 0), zbxtest::ExitsWith(403),
                "RealIons <=0");
    // A record of zero weight ends the same way as no record: the sum of weights decides, not the
    // count.
    entry.Ions.Add({5.0, 0.0, 0.0, 0.0, 1.0});
    EXPECT_EXIT(WriteHisto3D("out", entry, 2, 1e14, 29.5, 0), zbxtest::ExitsWith(403),
                "RealIons <=0");
    entry.Ions.Clear();
}

TEST_F(ProfilesTest, DegenerateRangesStayInsideTheGrid) {
    auto map = std::make_unique<Histogram3D>();
    Histogram3D& entry = *map;
    // Every range has zero width, so cell widths and volume would be 0 too; the loop below
    // requires finite values and some weight in the grid.
    entry.Ions.Add({0.0, 1.0, 1.0, 1.0, 1.0}); // x range 0, all at one y and z
    entry.Ions.Add({0.0, 1.0, 1.0, 1.0, 1.0});
    WriteHisto3D("out", entry, 3, 1e13, 100.0, 0);
    std::string bin = zbxtest::ReadFile("out/Ion.03.histo3D.bin");
    double total = 0;
    for (int c = 0; c < 125000; ++c) {
        double v;
        std::memcpy(&v, bin.data() + 60 + 8 * c, 8);
        ASSERT_TRUE(std::isfinite(v));
        total += v;
    }
    EXPECT_GT(total, 0.0);
    entry.Ions.Clear();
}

TEST(LateralImages, TileTheBeamSpotWithTheEntryWindow) {
    auto map = std::make_unique<Histogram3D>();
    Histogram3D& entry = *map;
    // A 5.431 Å window inside a 5.431 Å spot: exactly one image per axis when the entry point
    // lies inside the window.
    int images = AppendLateralImages(entry, Vector(100, 1, 2), Vector(-1, 2.0, 3.0), 0.5, 300,
                                     5.431, 5.431, 5.431, 5.431);
    EXPECT_EQ(1, images);
    ASSERT_EQ(1u, entry.Ions.Count());
    entry.Ions.ForEach([](const IonRecord& r) {
        EXPECT_EQ(100.0, r.x);
        // The stored y is shifted by half of 5.431 Å: 1 - 2.7155 = -1.7155.
        EXPECT_SOFT_EQ(1 - 0.5 * 5.431, r.y);
    });
    entry.Ions.Clear();
    // A spot 21 windows wide gets 21 × 21 images, every one at the same depth.
    images = AppendLateralImages(entry, Vector(50, 0, 0), Vector(-1, 2.0, 3.0), 1.0, 1.0,
                                 21 * 5.431, 21 * 5.431, 5.431, 5.431);
    EXPECT_EQ(441, images);
    // A failed ASSERT_EQ returns from the lambda only, so the remaining records are still visited.
    entry.Ions.ForEach([](const IonRecord& r) { ASSERT_EQ(50.0, r.x); });
    entry.Ions.Clear();
}
