#include "stats/plots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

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

TEST(Plots, AProfileZeroAtEveryDepthIsStillSaved) {
    // One record: the deepest, whose bin the file leaves out, so every concentration is 0. A log
    // plot of it made gnuplot fail, and the viewer or a checkpoint with ShowHisto1D end with 301.
    zbxtest::TempDir dir;
    unsetenv("DISPLAY");
    std::filesystem::create_directory("Dz");
    Hist h;
    h.Initialize(0, 1e10, 1e14);
    h.Add(300.0, 1.0, 300.0);
    h.Compute();
    SaveHisto("Dz", h, 1, "Histo1D.", 1, 1, 1);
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
