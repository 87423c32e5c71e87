#include "stats/plots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>

#include "stats/profiles.h"
#include "test_util.h"

TEST(Plots, GnuplotStringsCannotEscape) {
    EXPECT_EQ("'Dsi.in/.Histo1D._01'", GnuplotString("Dsi.in/.Histo1D._01"));
    EXPECT_EQ("'a''b\" c'", GnuplotString("a'b\" c"));
    EXPECT_EQ("'x  y'", GnuplotString("x\n\ry"));
}

TEST(Plots, SplittingDepthFileGrowsOneRowPerCall) {
    zbxtest::TempDir dir;
    std::filesystem::create_directory("out");
    PlotPipe window; // none open
    Hist h;
    h.Initialize(1, 300.0, 1e13);
    WriteSplitDepths("out", window, h, 1, 200);
    WriteSplitDepths("out", window, h, 1, 300);
    EXPECT_EQ("200\t10\t20\t30\t\n300\t10\t20\t30\t\n", zbxtest::ReadFile("out/RE_Depths.01"));
    Hist none;
    none.Initialize(0, 300.0, 1e13);
    WriteSplitDepths("out", window, none, 2, 100);
    EXPECT_EQ("100\t\n", zbxtest::ReadFile("out/RE_Depths.02"));
    EXPECT_EXIT(WriteSplitDepths("nowhere", window, h, 1, 1), zbxtest::ExitsWith(301),
                "# ERROR, I can not write in nowhere/RE_Depths.01");
}

TEST(Plots, ProfilePlotIsSavedAsPostScriptAndPngWithoutADisplay) {
    zbxtest::TempDir dir;
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    const char* folder = "Dplot's dir"; // a quote in the name reaches gnuplot intact
    std::filesystem::create_directory(folder);
    Hist h;
    h.Initialize(0, 1e10, 1e14);
    for (int n = 0; n < 2000; ++n) h.Add(50.0 + 300.0 * std::exp(-(n % 97) / 20.0), 1.0, 0.0);
    h.Compute();
    SaveHisto(folder, h, 1, "Histo1D.", 1, 2000, 2000);
    const int projectiles[N_ATOMS] = {1};

    PlotPipe window = StartGnuplot("400x400+0+0", "DOPING_HISTOGRAM:test");
    ASSERT_NE(nullptr, window.stream);
    ShowFinalState1D(folder, window, projectiles, "Histo1D.", "", "t \"This work\"", 2000);
    ClosePlot(window);

    std::string ps = zbxtest::ReadFile("Dplot's dir/Histo1D..ps");
    std::string png = zbxtest::ReadFile("Dplot's dir/Histo1D..png");
    EXPECT_EQ(0u, ps.find("%!PS-Adobe"));
    EXPECT_NE(std::string::npos, ps.find("showpage\n%%Trailer")); // a complete page
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

namespace {
// FOLDER/.Histo1D._01 of one record of weight 1 at each of `depths` (Å), as SaveHisto writes it.
void SaveRecords(const char* folder, std::initializer_list<double> depths) {
    std::filesystem::create_directory(folder);
    Hist h;
    h.Initialize(0, 1e10, 1e14);
    for (double depth : depths) h.Add(depth, 1.0, depth);
    h.Compute();
    const unsigned int n = unsigned(depths.size());
    SaveHisto(folder, h, 1, "Histo1D.", 1, n, n);
}
} // namespace

TEST(Plots, AProfileZeroAtEveryDepthIsStillSaved) {
    // One record: the deepest, whose bin the file leaves out, so every concentration is 0. A log
    // plot of it made gnuplot fail, and the viewer or a checkpoint with ShowHisto1D end with 301.
    zbxtest::TempDir dir;
    unsetenv("DISPLAY");
    SaveRecords("Dz", {300.0});
    const int projectiles[N_ATOMS] = {1};
    PlotPipe window; // none open
    ShowFinalState1D("Dz", window, projectiles, "Histo1D.", "", " t \"B\"", 1);
    const std::string ps = zbxtest::ReadFile("Dz/Histo1D..ps");
    EXPECT_NE(std::string::npos, ps.find("showpage"));
    EXPECT_NE(std::string::npos, ps.find("no concentration above zero at any depth"));
}

TEST(Plots, MissingProfileEndsWith300) {
    zbxtest::TempDir dir;
    const int projectiles[N_ATOMS] = {2};
    PlotPipe window;
    EXPECT_EXIT(ShowFinalState1D(".", window, projectiles, "none", "", "", 0),
                zbxtest::ExitsWith(300),
                "# Error: ShowFinalState1D, File \\./\\.none_02 not found");
}

TEST(Plots, EveryRecordInOneBinIsPlottedWithoutAWarning) {
    // Every concentration above zero in one bin (a block of a few ions) is one value: no range for
    // a log axis, which gnuplot widened itself with "Warning: empty y range" on the console.
    zbxtest::TempDir dir;
    unsetenv("DISPLAY");
    SaveRecords("D1", {50.0, 50.0, 50.0, 300.0}); // the deepest one's bin is left out
    zbxtest::WriteFile("curve.csv", "depth_nm,concentration_cm3,lower_cm3,upper_cm3\n"
                                    "10,0,0,3e19\n20,3e19,0,6e19\n30,0,0,3e19\n");
    const struct {
        const char* name;
        std::function<void()> draw;
        const char* file;
    } cases[] = {
        {"the viewer's profile",
         [] {
             const int projectiles[N_ATOMS] = {1};
             PlotPipe window; // none open
             ShowFinalState1D("D1", window, projectiles, "Histo1D.", "", " t \"B\"", 4);
         },
         "D1/Histo1D..ps"},
        {"the block's profile plot",
         [] {
             PlotCurve curve{"curve.csv", "B", false, 3e19, 3e19, {}};
             PlotProfiles("D1/Profile_01", "one bin", {curve}, {}, {});
         },
         "D1/Profile_01.ps"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr(); // gnuplot writes to this process's standard error
        c.draw();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::string::npos, said.find("arning")) << c.name << ": " << said;
        EXPECT_NE(std::string::npos, zbxtest::ReadFile(c.file).find("showpage")) << c.name;
    }
}

TEST(Plots, ABinBetweenEmptyOnesIsDrawnAsAPoint) {
    // On a log axis a line joins only neighbouring bins above zero: a deep record between empty
    // bins (a channeling tail) had no mark in the plot, the line ending short of it.
    const struct {
        std::vector<double> concentrations;
        std::vector<double> isolated; // middles of the bins drawn as points (bins from i to i+1)
        bool empty;
    } cases[] = {
        {{0, 5, 0, 0, 3, 4, 0, 7}, {1.5, 7.5}, false},
        {{2, 0, 1, 1}, {0.5}, false},
        {{2, 2, 2}, {}, false},
        {{0, 0}, {}, true},
    };
    for (const auto& c : cases) {
        std::vector<ProfileRow> rows;
        for (size_t i = 0; i < c.concentrations.size(); ++i)
            rows.push_back({double(i), c.concentrations[i], 0.0, 1.0, false});
        const PlotCurve curve = CurveOf("t.csv", "B", rows);
        std::vector<double> depths;
        for (const auto& point : curve.Isolated) depths.push_back(point.first);
        EXPECT_EQ(c.isolated, depths) << testing::PrintToString(c.concentrations);
        EXPECT_EQ(c.empty, curve.Empty) << testing::PrintToString(c.concentrations);
    }
    // Drawn: the plot of a tail with such a bin holds a filled circle (gnuplot's CircleF), the
    // plot of one without it none.
    zbxtest::TempDir dir;
    unsetenv("DISPLAY");
    const auto draw = [](const std::string& base, double deepest) {
        const std::vector<ProfileRow> rows = {{10, 1e18, 5e17, 2e18, false},
                                              {20, 1e17, 5e16, 2e17, false},
                                              {30, 0, 0, 1e16, true},
                                              {40, deepest, 0, 2e16, false},
                                              {50, 0, 0, 1e16, true}};
        WriteProfileCsv(base + ".csv", rows, 1e16);
        PlotProfiles(base, base, {CurveOf(base + ".csv", "B", rows)}, {}, {});
        return zbxtest::ReadFile(base + ".ps");
    };
    const std::regex circle("[0-9]+ [0-9]+ CircleF");
    EXPECT_TRUE(std::regex_search(draw("tail", 1e16), circle));
    EXPECT_FALSE(std::regex_search(draw("no_tail", 0.0), circle));
}
