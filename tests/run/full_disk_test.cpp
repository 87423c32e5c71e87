// Results on a file system that fills up: the run ends with 301 naming the file it could not
// write, and never leaves a cut file under a result's name; an output folder that cannot be
// written is found before the run.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "damage/damage.h"

#include "engine/trajectory.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run_fixture.h"
#include "stats/plots.h"

namespace {
// A 1.2 MB file system where the test may mount one (as root); otherwise files larger than the
// same size cannot be written in the child of the death test (RLIMIT_FSIZE), which fails the
// same writes with "File too large".
class FullDiskTest : public zbxtest::RunTest {
protected:
    bool mounted = false;
    static constexpr rlim_t kSize = 1200 * 1024;
    void SetUp() override {
        RunTest::SetUp();
        std::filesystem::create_directory("small");
        mounted = mount("tmpfs", "small", "tmpfs", 0, "size=1200k") == 0;
        ASSERT_EQ(0, chdir("small"));
    }
    void TearDown() override {
        ASSERT_EQ(0, chdir(".."));
        if (mounted) umount("small");
        RunTest::TearDown();
    }
    // In the death test's child: the file size limit when no small file system could be made.
    void Limit(rlim_t bytes) {
        if (mounted) return;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    void RunBlock() {
        testing::internal::CaptureStdout();
        BeginSimulationBlock(sim, sim.Simulations.front(), 0);
        for (int n = 0; n < 30; ++n) {
            SimulateIon(TransportOf(sim));
            RecordIon(sim);
        }
        EndSimulationBlock(sim, 1);
    }
};
} // namespace

TEST_F(FullDiskTest, AResultThatDoesNotFitEndsTheRunNamingItsFile) {
    SetUpRun(zbxtest::SiliconRun("NumberOfImplants 30 ASCII On"));
    // The text damage map and the 3-D maps are each about 1 MB: one of them cannot be written.
    EXPECT_EXIT(
        {
            Limit(kSize);
            RunBlock();
        },
        zbxtest::ExitsWith(301),
        "(# Error: cannot write|# I can't write in) Drun.in/[^ ]+ \\((No space left on "
        "device|File too large)\\)");
    // Nothing cut is left under a result's name, nor a temporary.
    for (const auto& entry : std::filesystem::directory_iterator("Drun.in")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name;
        EXPECT_NE("Ion.01.histo3D.dat", name);
    }
}

TEST_F(FullDiskTest, AnOutputFolderThatCannotBeWrittenIsFoundBeforeTheRun) {
    zbxtest::WriteFile("run.in", zbxtest::SiliconRun("NumberOfImplants 30"));
    if (mounted) { // fill the file system
        zbxtest::WriteFile("filler", std::string(kSize, 'x'));
    }
    EXPECT_EXIT(
        {
            Limit(1000); // smaller than the probe
            SetUpLocalRun(sim, "run.in");
        },
        zbxtest::ExitsWith(301),
        "# Error: LoadParameters, the directory Drun.in cannot be written \\((No space left on "
        "device|File too large)\\)");
}

// gnuplot reports no failed write: a plot cut short by a full disk was renamed into place (a PNG
// without its end, a PostScript file without its trailer). Each is checked before the rename.
TEST_F(FullDiskTest, APlotCutShortIsNeverRenamedIntoPlace) {
    if (!mounted) GTEST_SKIP() << "no small file system can be mounted here (not root)";
    // Room for the PostScript file (about 15 kB), not for the PNG (about 40 kB) after it.
    struct statvfs fs;
    ASSERT_EQ(0, statvfs(".", &fs));
    const size_t free = size_t(fs.f_bavail) * fs.f_frsize;
    zbxtest::WriteFile("filler", std::string(free - 24 * 1024, 'x'));
    const std::string settings = "set samples 2000\nset title 'a plot that does not fit'\n";
    EXPECT_EXIT(SavePlotFiles(settings, "plot sin(x)*x, cos(3*x)*x**2, x", "small_plot"),
                zbxtest::ExitsWith(301),
                "# Error: cannot write small_plot.(png|ps) \\((gnuplot left it cut short|No space "
                "left on device)");
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(std::string::npos, name.find(".tmp.")) << name;
        if (name == "small_plot.png") { // only whole
            const std::string png = zbxtest::ReadFile(name);
            EXPECT_EQ(std::string("IEND\xAE\x42\x60\x82", 8), png.substr(png.size() - 8));
        }
    }
}

namespace {
class DamageMapTest : public zbxtest::RunTest {};
} // namespace

TEST_F(DamageMapTest, TheTextDamageMapOfARunStartsTheNext) {
    // ASCII On writes Target.damage3D.dat; a second run reads it back as its previous damage.
    SetUpRun(zbxtest::SiliconRun("NumberOfImplants 20 ASCII On LevelOfSimulation 2"));
    testing::internal::CaptureStdout();
    BeginSimulationBlock(sim, sim.Simulations.front(), 0);
    for (int n = 0; n < 20; ++n) {
        SimulateIon(TransportOf(sim));
        RecordIon(sim);
    }
    EndSimulationBlock(sim, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::filesystem::exists("Drun.in/Target.damage3D.dat"));
    std::vector<float> first(sim.Tally.DamageMap.Accumulated.Cells,
                             sim.Tally.DamageMap.Accumulated.Cells + kVarCells);
    const float width = sim.Tally.DamageMap.Accumulated.nAncho;
    double total = 0;
    for (float v : first) total += v;
    ASSERT_GT(total, 0.0);
    ResetRun(sim);
    zbxtest::ResetRunState(sim);

    SetUpRun(zbxtest::SiliconRun("PreviousDamageFile[ Drun.in/Target.damage3D.dat ]"), "second.in");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BeginSimulationBlock(sim, sim.Simulations.front(), 0);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // The cell width comes back from the last cell's depth, written in nm with 2 decimals.
    EXPECT_NEAR(width, sim.Tally.DamageMap.Accumulated.nAncho, 1e-4 * width);
    for (int n = 0; n < kVarCells; ++n)
        ASSERT_NEAR(first[size_t(n)], sim.Tally.DamageMap.Accumulated.Cells[n],
                    1e-5 * std::fabs(first[size_t(n)]) + 1e-30)
            << n;
}
