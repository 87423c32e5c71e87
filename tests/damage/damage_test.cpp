#include "damage/damage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "stats/report.h"
#include "test_util.h"

namespace {
class DamageTest : public ::testing::Test {
protected:
    Damage damage;
    char previous[300] = "";
    const char* folder = ""; // where the damage files go
    // The system's defaults: area 100 Å² (lateral cells of 10 Å), Ed 15 eV, 4.99e21 /cm³.
    void Begin(int level = 2, int block = -1) {
        damage.BeginBlock(1e13, 100.0, level, 0.06, 0.8, 4.99e21 * 1e-24, 0.15, 15.0, 5.431, 5.431,
                          block, previous);
    }
};
} // namespace

TEST_F(DamageTest, StartingStateAndBlockGeometry) {
    EXPECT_EQ(0.0f, damage.Accumulated.At(5, 5, 5));
    EXPECT_EQ(1.0f, damage.Survival.At(5, 5, 5));
    EXPECT_FLOAT_EQ(20.0f / 21.0f, damage.Survival.WidthY);
    EXPECT_EQ(1000.0f, damage.Accumulated.Upper);
    Begin();
    EXPECT_EQ(10.0f, damage.Survival.WidthY);
    EXPECT_EQ(100.0f, damage.Accumulated.HalfZ);
    EXPECT_EQ(10.0, damage.WindowY); // the larger of WinA and √area
    EXPECT_SOFT_EQ(0.8 / 30.0 * 0.06 / 100.0, damage.Beta);
    EXPECT_SOFT_EQ(damage.Beta / 4.99e-3, damage.Alpha);
}

TEST_F(DamageTest, DepositsAboveTheSurfaceAndDeeperThanTheGrid) {
    Begin();
    damage.Deposit(Vector(-1.0, 0, 0), 100.0, 'I', 1.0);
    for (float v : damage.Defects.Cells) ASSERT_EQ(0.0f, v);
    damage.Deposit(Vector(1500.0, 0, 0), 100.0, 'I', 1.0);
    EXPECT_GT(damage.Survival.Upper, 1500.0f); // both per-ion grids widened
    EXPECT_EQ(damage.Survival.Upper, damage.Defects.Upper);
    EXPECT_EQ(1000.0f, damage.Accumulated.Upper); // follows at the end of the ion
    damage.EndIon(0, 0, folder);
    EXPECT_EQ(damage.Survival.Upper, damage.Accumulated.Upper);
}

TEST_F(DamageTest, RepeatedDepositsSaturateAtTheAmorphizationDensity) {
    Begin();
    double previous = 0.0;
    for (int n = 0; n < 3000; ++n) {
        damage.Deposit(Vector(55.0, 1.0, 1.0), 10.0, 'I', 1.0);
        damage.EndIon(0.0, 0.0, folder);
        double fraction = 0;
        ASSERT_TRUE(damage.AmorphousFraction(Vector(55.0, 1.0, 1.0), fraction));
        ASSERT_GE(fraction, previous - 1e-6);
        ASSERT_LE(fraction, 1.0 + 1e-5);
        previous = fraction;
    }
    EXPECT_NEAR(1.0, previous, 0.01);
    double nothing;
    EXPECT_FALSE(damage.AmorphousFraction(Vector(-3.0, 0, 0), nothing));
}

TEST_F(DamageTest, LevelOneCapsTheEnergyDensityAndHugeDepositsNeverTurnNegative) {
    Begin(1);
    damage.Deposit(Vector(55.0, 1.0, 1.0), 1e9, 'B', 1.0);
    // h capped at area·CutOffEnergy = 15 eV/Å: defect = h·β.
    EXPECT_SOFT_NEAR(15.0 * damage.Beta, damage.Defects.At(5, 10, 10), 1e-6);
    Begin(2);
    damage.Survival.Fill(1.0f);
    damage.Defects.Fill(0.0f);
    damage.Deposit(Vector(55.0, 1.0, 1.0), 1e12, 'I', 1.0); // h·α ≫ 1
    EXPECT_EQ(0.0f, damage.Survival.At(5, 10, 10));         // capped at 0
    EXPECT_GE(damage.Defects.At(5, 10, 10), 0.0f);
}

TEST_F(DamageTest, LateralBinsClampAndTheRangeSeenWidens) {
    Begin();
    damage.Deposit(Vector(5.0, -500.0, 500.0), 1.0, 'I', 1.0);
    EXPECT_GT(damage.Defects.At(0, 0, 20), 0.0f);
    EXPECT_EQ(0.0, damage.SeenMinY);
    EXPECT_EQ(20.0, damage.SeenMaxZ);
}

TEST_F(DamageTest, EndIonFoldsTheIonAtEveryLateralImageInsideTheWindow) {
    // A window of 150 × 120 Å over 10 Å cells: many images, cut by the window and by the
    // lateral range the ion reached; the second ion lands on an accumulated grid.
    damage.BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e21 * 1e-24, 0.15, 15.0, 150.0, 120.0, -1,
                      previous);
    const double launch[2][2] = {{13.0, -21.0}, {-48.0, 7.5}};
    for (int ion = 0; ion < 2; ++ion) {
        damage.Deposit(Vector(30.0 + 200 * ion, -37.0, 12.0), 40.0, 'I', 1.0);
        damage.Deposit(Vector(480.0, 95.0, -101.0), 25.0, 'I', 1.0);
        damage.Deposit(Vector(75.0, 4.0, 88.0), 60.0, 'B', 1.0);
        damage.Deposit(Vector(3.0, -130.0, -120.0), 5.0, 'I', 1.0); // first cell of the grid
        // Each accumulated cell takes the images one after the other, a by a, then b by b.
        auto expected = std::make_unique<VarHist3D>(damage.Accumulated);
        const VarHist3D& S = damage.Survival;
        const double launchY = launch[ion][0], launchZ = launch[ion][1];
        int images = 0;
        for (int a = -10; a < 10; ++a) {
            const double ry = -double(S.HalfY) + (a + 10) * double(S.WidthY);
            if (ry < -damage.WindowY / 2 - launchY || ry > damage.WindowY / 2 - launchY) continue;
            for (int b = -10; b < 10; ++b) {
                const double rz = -double(S.HalfZ) + (b + 10) * double(S.WidthZ);
                if (rz < -damage.WindowZ / 2 - launchZ || rz > damage.WindowZ / 2 - launchZ)
                    continue;
                ++images;
                for (int n = 0; n < kVarBins; ++n)
                    for (int k = 0; k < kLateralBins; ++k)
                        for (int l = 0; l < kLateralBins; ++l) {
                            if (a + k < damage.SeenMinY || a + k > damage.SeenMaxY ||
                                b + l < damage.SeenMinZ || b + l > damage.SeenMaxZ)
                                continue;
                            float& cell = expected->At(n, k, l);
                            cell =
                                cell * S.At(n, a + k, b + l) + damage.Defects.At(n, a + k, b + l);
                        }
            }
        }
        EXPECT_GT(images, 100);
        damage.EndIon(launchY, launchZ, folder);
        int touched = 0;
        for (int n = 0; n < kVarCells; ++n) {
            ASSERT_EQ(expected->Cells[n], damage.Accumulated.Cells[n]) << ion << " " << n;
            touched += expected->Cells[n] != 0.0f;
        }
        EXPECT_GT(touched, 50);
    }
}

// The master's ion grids come from messages, their cells listed (MarkIonCell): EndIon folds the
// listed cells alone and ResetIonGrids resets them alone, with the bits of the rows' every
// cell: many images, an ion out of the grid's first and last cells, a second ion on the first's
// map. A map read with a −0 cell (which a fold of a reset cell turns into +0) is folded by rows.
TEST_F(DamageTest, ListedIonCellsFoldAsTheirRows) {
    zbxtest::TempDir dir;
    std::filesystem::create_directory("out");
    for (bool signedZero : {false, true}) {
        auto rows = std::make_unique<Damage>(), listed = std::make_unique<Damage>();
        auto rowsLog = std::make_unique<FoldLog>(), listedLog = std::make_unique<FoldLog>();
        rows->Log = rowsLog.get();
        listed->Log = listedLog.get();
        for (Damage* d : {rows.get(), listed.get()}) {
            std::strcpy(previous, signedZero ? "out/Target.damage3D.dat " : "");
            testing::internal::CaptureStderr();
            d->BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e21 * 1e-24, 0.15, 15.0, 150.0, 120.0, -1,
                          previous);
            testing::internal::GetCapturedStderr();
            d->ResetIonGrids(); // as between ions: no row marked
        }
        CellList cells;
        listed->Listed = &cells;
        EXPECT_EQ(signedZero, listed->SignedZeros);
        const double launch[2][2] = {{13.0, -21.0}, {-48.0, 7.5}};
        for (int ion = 0; ion < 2; ++ion) {
            rows->Deposit(Vector(30.0 + 200 * ion, -37.0, 12.0), 40.0, 'I', 1.0);
            rows->Deposit(Vector(980.0, 95.0, 101.0), 25.0, 'I', 1.0); // last depth row
            rows->Deposit(Vector(75.0, 4.0, 88.0), 60.0, 'B', 1.0);
            rows->Deposit(Vector(3.0, -130.0, -120.0), 5.0, 'I', 1.0); // first cell
            // The master's copy: the cells that differ from the reset values, as received.
            for (int i = 0; i < kVarCells; ++i)
                if (rows->Survival.Cells[i] != 1.0f || rows->Defects.Cells[i] != 0.0f) {
                    listed->Survival.Cells[i] = rows->Survival.Cells[i];
                    listed->Defects.Cells[i] = rows->Defects.Cells[i];
                    listed->MarkIonCell(i);
                }
            listed->SeenMinY = rows->SeenMinY;
            listed->SeenMaxY = rows->SeenMaxY;
            listed->SeenMinZ = rows->SeenMinZ;
            listed->SeenMaxZ = rows->SeenMaxZ;
            rows->EndIon(launch[ion][0], launch[ion][1], nullptr);
            listed->EndIon(launch[ion][0], launch[ion][1], nullptr);
            for (int i = 0; i < kVarCells; ++i) {
                uint32_t a, b;
                std::memcpy(&a, &rows->Accumulated.Cells[i], 4);
                std::memcpy(&b, &listed->Accumulated.Cells[i], 4);
                ASSERT_EQ(a, b) << "ion " << ion << " cell " << i << " -0 " << signedZero;
                ASSERT_EQ(1.0f, listed->Survival.Cells[i]) << i;
                ASSERT_EQ(0.0f, listed->Defects.Cells[i]) << i;
            }
            for (int n = 0; n < kVarBins; ++n)
                ASSERT_EQ(rowsLog->RowFolded[n], listedLog->RowFolded[n]);
            // Both logs say the fold; a listed fold's record holds its cells (a map with a −0,
            // folded by rows, keeps none).
            ASSERT_EQ(uint32_t(ion + 1), listedLog->Folds);
            if (signedZero) {
                EXPECT_TRUE(listedLog->RecentFolds.empty());
            } else {
                const FoldLog::FoldedCells& record =
                    listedLog->RecentFolds[listedLog->Folds % FoldLog::kRecentFolds];
                EXPECT_FALSE(record.All);
                EXPECT_FALSE(record.Cells.empty());
            }
            EXPECT_TRUE(cells.Cells.empty());
        }
        if (!signedZero) { // the next case's map: this one with a −0 that reset cells reach
            rows->Accumulated.At(3, 0, 0) = -0.0f;
            rows->Write("out", true);
        }
    }
}

TEST_F(DamageTest, FileEveryHundredIonsAndATextFileRoundTrips) {
    zbxtest::TempDir dir;
    folder = "out";
    std::filesystem::create_directory("out");
    Begin();
    for (int n = 0; n < 100; ++n) damage.EndIon(0, 0, folder);
    EXPECT_FALSE(std::filesystem::exists("out/Target.damage3D.bin"));
    damage.Deposit(Vector(123.0, 7.0, -12.0), 50.0, 'I', 1.0);
    damage.EndIon(0, 0, folder); // the 101st call writes
    ASSERT_TRUE(std::filesystem::exists("out/Target.damage3D.bin"));
    EXPECT_EQ(12 + 48 + 44100 * 8, long(std::filesystem::file_size("out/Target.damage3D.bin")));

    damage.Write(folder, true);
    std::string text = zbxtest::ReadFile("out/Target.damage3D.dat");
    EXPECT_EQ(0u,
              text.find("# 3D damage file 100 x 21 x 21 boxes\n#   X (nm)      Y(nm)      Z(nm) "
                        "Defects_density (A^-3) %Amorphization\n"));
    Damage again;
    std::strcpy(previous, "out/Target.damage3D.dat ");
    testing::internal::CaptureStderr();
    again.BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e21 * 1e-24, 0.15, 15.0, 5.431, 5.431, -1,
                     previous);
    EXPECT_EQ("# Reading (out/Target.damage3D.dat)\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(damage.Accumulated.nAncho, again.Accumulated.nAncho);
    EXPECT_EQ(damage.Accumulated.WidthY, again.Accumulated.WidthY);
    for (int n = 0; n < kVarCells; ++n)
        ASSERT_NEAR(damage.Accumulated.Cells[n], again.Accumulated.Cells[n],
                    1e-5 * std::fabs(damage.Accumulated.Cells[n]) + 1e-12)
            << n;
    std::strcpy(previous, "missing.dat");
    Damage none;
    EXPECT_EXIT(
        none.BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 5e-3, 0.15, 15.0, 5.431, 5.431, -1, previous),
        zbxtest::ExitsWith(300),
        "# Error: PreviousDamageFile\\[ missing.dat: No such file or directory");
    folder = "nowhere";
    EXPECT_EXIT(damage.Write(folder, false), zbxtest::ExitsWith(301),
                "# I can't write in nowhere/Target");
}

TEST_F(DamageTest, APreviousDamageMapIsReadWholeOrRefused) {
    // Random bytes, an empty file, a directory or a half-written file used to be taken as no
    // damage or part of it.
    zbxtest::TempDir dir;
    folder = "out";
    std::filesystem::create_directory("out");
    Begin();
    damage.Deposit(Vector(123.0, 7.0, -12.0), 50.0, 'I', 1.0);
    damage.EndIon(0, 0, folder);
    damage.Write(folder, true);
    const std::string whole = zbxtest::ReadFile("out/Target.damage3D.dat");
    std::string garbage;
    for (int i = 0; i < 5000; ++i) garbage += char((i * 131 + 7) % 256);
    zbxtest::WriteFile("random.dat", garbage);
    zbxtest::WriteFile("empty.dat", "");
    zbxtest::WriteFile("half.dat", whole.substr(0, whole.rfind('\n', whole.size() / 2) + 1));
    zbxtest::WriteFile("cut.dat", whole.substr(0, whole.size() / 2 + 17)); // inside a line
    zbxtest::WriteFile("longer.dat", whole + "1 2 3 4 5\n");
    zbxtest::WriteFile("words.dat", whole.substr(0, 200) + "a b c d e\n" + whole.substr(200));
    std::filesystem::create_directory("folder.dat");
    struct Case {
        const char* file;
        const char* why;
    };
    for (const Case& c :
         {Case{"random.dat", "is not five numbers"}, Case{"empty.dat", "0 cells of 44100"},
          Case{"half.dat", "cells of 44100"}, Case{"cut.dat", "is not five numbers"},
          Case{"longer.dat", "more than 44100 cells"},
          Case{"words.dat", "line 4 is not five numbers"}, Case{"folder.dat", "not a regular file"},
          Case{"absent.dat", "No such file or directory"}}) {
        auto grid = std::make_unique<VarHist3D>(0.0f);
        std::string why;
        EXPECT_FALSE(ReadDamageText(c.file, *grid, why)) << c.file;
        EXPECT_NE(std::string::npos, why.find(c.why)) << c.file << ": " << why;
    }
    auto grid = std::make_unique<VarHist3D>(0.0f);
    std::string why;
    EXPECT_TRUE(ReadDamageText("out/Target.damage3D.dat", *grid, why)) << why;
    EXPECT_EQ(damage.Accumulated.nAncho, grid->nAncho);
}

// An ion binned more finely than the map (a worker's fresh grids under a map that earlier ions
// widened) lands at its own depths, not at its bin numbers: its defects and its loss of
// survival are carried to the map's bins, conserving their depth integral. An ion started with
// StartIon is binned as the map from the start.
TEST_F(DamageTest, AnIonBinnedMoreFinelyThanTheMapLandsAtItsDepths) {
    Begin();
    damage.Accumulated.Rebin(0.0f, 2000.0f); // 20 Å bins; the ion's grids keep 10 Å
    auto depthProfile = [](const VarHist3D& grid, int bins) {
        std::vector<double> sum(size_t(bins), 0.0);
        for (int n = 0; n < bins; ++n)
            for (int c = 0; c < kLateralCells; ++c)
                sum[size_t(n)] += grid.Cells[n * kLateralCells + c];
        return sum;
    };
    for (bool started : {false, true}) {
        damage.Accumulated.Fill(0.0f);
        if (started) damage.StartIon();
        damage.Deposit(Vector(155.0, 0.0, 0.0), 40.0, 'I', 1.0);
        damage.Deposit(Vector(612.0, 0.0, 0.0), 40.0, 'I', 1.0);
        const double width = damage.Defects.nAncho;
        const std::vector<double> before = depthProfile(damage.Defects, kVarBins);
        damage.EndIon(0.0, 0.0, folder);
        const std::vector<double> after = depthProfile(damage.Accumulated, kVarBins);
        double integralBefore = 0.0, integralAfter = 0.0;
        for (int n = 0; n < kVarBins; ++n) {
            integralBefore += before[size_t(n)] * width;
            integralAfter += after[size_t(n)] * 20.0;
        }
        // Only bins 7 (140–160 Å) and 30 (600–620 Å) of the map hold defects.
        for (int n = 0; n < kVarBins; ++n)
            EXPECT_EQ(n == 7 || n == 30, after[size_t(n)] > 0.0) << started << " bin " << n;
        EXPECT_NEAR(integralBefore, integralAfter, 1e-6 * integralBefore) << started;
        for (float s : damage.Survival.Cells) ASSERT_EQ(1.0f, s); // reset for the next ion
    }
}

// The reported profile is what the feedback reads where the ions enter, not a lateral average
// that the untouched cells of the map dilute.
TEST_F(DamageTest, TheReportedProfileIsWhatTheFeedbackReadsInTheEntryWindow) {
    Begin();
    // An ion's damage: heavy in its entry column, some spread into the neighbouring cells.
    for (int n = 0; n < 200; ++n) {
        for (double depth : {25.0, 45.0, 65.0}) {
            damage.Deposit(Vector(depth, 2.0, 3.0), 40.0, 'I', 1.0);
            damage.Deposit(Vector(depth, 14.0, -7.0), 10.0, 'I', 1.0);
            damage.Deposit(Vector(depth, -35.0, 50.0), 5.0, 'I', 1.0);
        }
        damage.EndIon(0.0, 0.0, folder);
    }
    const double window = 5.431;
    const DamageReport report =
        DamageFigures(damage.Accumulated, damage.AmorphizationDensity, window, window);
    const double w = damage.Accumulated.nAncho; // Å per depth bin
    for (size_t i = 0; i < report.Percent.size(); ++i) {
        // The mean of the fraction read at points spread evenly over the window.
        double sum = 0.0;
        int points = 0;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b, ++points) {
                double fraction = 0.0;
                ASSERT_TRUE(damage.AmorphousFraction(
                    Vector((i + 0.5) * w, (a + 0.5) * window / 10, (b + 0.5) * window / 10),
                    fraction));
                sum += fraction;
            }
        ASSERT_NEAR(100.0 * sum / points, report.Percent[i], 1e-6 * (1.0 + report.Percent[i]))
            << "depth bin " << i;
    }
    double fraction = 0.0;
    ASSERT_TRUE(damage.AmorphousFraction(Vector(45.0, 1.0, 1.0), fraction));
    EXPECT_GT(fraction, 0.01);
    EXPECT_NEAR(100.0 * fraction, report.PeakPercent, 1e-3 * report.PeakPercent);
    // A window wider than a cell averages the cells it covers, by their overlap.
    const DamageReport wide =
        DamageFigures(damage.Accumulated, damage.AmorphizationDensity, 20.0, 10.0);
    double inner = 0.0, outer = 0.0;
    ASSERT_TRUE(damage.AmorphousFraction(Vector(45.0, 5.0, 5.0), inner));
    ASSERT_TRUE(damage.AmorphousFraction(Vector(45.0, 15.0, 5.0), outer));
    EXPECT_NEAR(50.0 * (inner + outer), wide.Percent[size_t(45.0 / w)], 1e-6);
}
