/*
 * Checks what happens when an ion is finished: its line on the console, its entry in the
 * histograms, the checkpoint files and the closing statistics. Begin starts a block without
 * physics tables, and Record then hands RecordIon a made-up list of finished particles and returns
 * what it printed. The ion number, the running maximum time and the histograms live in sim and
 * carry over from one Record to the next, so the expected values depend on the order of the calls.
 * Console colours are forced on or off where the exact text matters.
 */
#include "run/accounting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "input/initialize.h"
#include "input/keywords.h"
#include "run/blocks.h"
#include "run_fixture.h"
#include "stats/hist.h"
#include "stats/profiles.h"
#include "support/console.h"

namespace {
int CountOccurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Restarts one character after each match, so overlapping matches would be counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A block begun without the physics tables; ions are accounted from hand-made finished lists.
class AccountingTest : public zbxtest::RunTest {
protected:
    void Begin(const std::string& extra) { header = BeginWithoutTables(extra, "acc.in"); }
    // Depth is in Å while the console prints nm, so 100 appears as 10.0000 and the path of 1.5 ·
    // 100 as 15.0000. A negative depth lies in front of the surface.
    Particle Ion(double depth, double weight, int state) {
        Particle p;
        p.Species = 1;
        p.Abs = Vector(depth, 1.0, 2.0);
        p.Org = Vector(-1.0, 2.0, 3.0);
        p.Weight = weight;
        p.Path = depth * 1.5;
        p.State = state;
        return p;
    }
    std::string Record(std::initializer_list<Particle> finished) {
        // One call stands for one ion with all its fragments and recoils; leftovers of the
        // previous ion would be printed and counted again.
        sim.Ion.Finished.clear();
        for (const Particle& p : finished) sim.Ion.Finished.push_back(p);
        testing::internal::CaptureStdout();
        RecordIon(sim);
        return testing::internal::GetCapturedStdout();
    }
    std::string header;
};
} // namespace

TEST_F(AccountingTest, BlockStartFixesWeightWindowAndHeader) {
    // Forces the colour codes, which the expected header contains, although the output is captured
    // and does not go to a terminal.
    OverrideDecoration(1);
    Begin("ImplantationArea 16 NumberOfImplants 10");
    OverrideDecoration(-1);
    // The dose times the area, shared among the ions: 1.6e14 / 1e17 = 0.0016 per ion. The 1e16 is
    // the number of Å² in a cm².
    EXPECT_SOFT_EQ(1e13 * 16 / (10 * 1e16), sim.Block.WEffective);
    EXPECT_EQ(4.0, sim.Block.WindowA); // min(WinA, √area)
    // The number is that of the ion to be recorded next, so it starts at 1 and stands at 4 after
    // three calls of Record below.
    EXPECT_EQ(1u, sim.Tally.IonNumber);
    EXPECT_NE(std::string::npos,
              header.find("\x1b[34m    Ion      Depth (nm)    Stat weigth      Path (nm)    "
                          "Cascade time (sec.)\n -------"));
    // The beam direction comes from Tha/Phi and the frame (7°, 30°, default frame here 0, 0).
    EXPECT_EQ(Vector(1, 0, 0), sim.Block.DIR);
}

TEST_F(AccountingTest, IonLinesNameEveryFinalStateButImplanted) {
    OverrideDecoration(1); // the terminal's form
    Begin("NumberOfImplants 10");
    std::string implanted = Record({Ion(100.0, 0.01, kImplantedIon)});
    EXPECT_EQ("\x1b[34m\x1b[1m      1\x1b[0m        10.0000   0.0100000000        15.0000 "
              "               0 \n",
              implanted);
    std::string back = Record({Ion(-3.0, 0.01, kBackScattered)});
    EXPECT_NE(std::string::npos, back.find("\x1b[31mBACK SCATTERED\x1b[0m\n"));
    // Recoils only contribute their time; split halves print with one ion number.
    Particle recoil = Ion(50.0, 0.01, kInterstitial);
    recoil.Time = 2e-13;
    // The three ion fragments weigh 0.005 + 0.0025 + 0.0025 = 0.01, one whole ion. Four particles
    // give three lines because the recoil prints none, yet its 2e-13 s shows up as the time.
    std::string split =
        Record({Ion(120.0, 0.005, kImplantedIon), recoil, Ion(130.0, 0.0025, kImplantedIon),
                Ion(90.0, 0.0025, kIonNotFollowed)});
    EXPECT_EQ(3, std::count(split.begin(), split.end(), '\n'));
    EXPECT_EQ(3, CountOccurrences(split, "\x1b[34m\x1b[1m      3\x1b[0m"));
    EXPECT_NE(std::string::npos, split.find("2e-13")); // the running maximum time
    EXPECT_NE(std::string::npos, split.find("ION NOT FOLLOWED"));
    EXPECT_EQ(4u, sim.Tally.IonNumber);

    // Each final record entered the histogram, with its lateral images.
    EXPECT_EQ(5, int(sim.Tally.Histograms[1].Records.Count()));
    // One record from the first call, one from the second and three from the split ion; the recoil
    // adds none.
    EXPECT_EQ(5, int(sim.Tally.Histograms3D[1].Ions.Count())); // one image each in a 5.431 Å spot
    // Into a file or a pipe: the same text without a code.
    OverrideDecoration(0);
    EXPECT_EQ("      4        -0.3000   0.0100000000        -0.4500                0 BACK "
              "SCATTERED\n",
              Record({Ion(-3.0, 0.01, kBackScattered)}));
    OverrideDecoration(-1);
}

TEST_F(AccountingTest, CheckpointsFollowIonsTwoHundredAndThreeHundred) {
    Begin("NumberOfImplants 400 REThreshold 100 REInterval 100");
    // Removes a file left by an earlier run, which would otherwise pass for a checkpoint of this
    // one.
    std::filesystem::remove("Dacc.in/.Histo1D._01");
    // Reaching the threshold at ion 100 writes nothing yet; the first checkpoint comes one
    // interval later, at 100 + 100 = 200.
    for (int n = 1; n <= 199; ++n) Record({Ion(100.0 + n % 50, 0.01, kImplantedIon)});
    EXPECT_FALSE(std::filesystem::exists("Dacc.in/.Histo1D._01"));
    Record({Ion(100.0, 0.01, kImplantedIon)}); // ion 200
    ASSERT_TRUE(std::filesystem::exists("Dacc.in/.Histo1D._01"));
    EXPECT_EQ(0u, zbxtest::ReadFile("Dacc.in/.Histo1D._01").find("# 200 "));
    EXPECT_TRUE(std::filesystem::exists("Dacc.in/.D_Histo1D._01"));
}

TEST_F(AccountingTest, VerboseSummaryTurnsLaterNumbersToGeneralFormat) {
    Begin("NumberOfImplants 2 Verbose On");
    Particle a = Ion(100.0, 0.01, kImplantedIon);
    a.Collisions = 4;
    Record({a});
    Record({a});
    // Turns the sums into means before the summary is written, as it prints them as they are. Two
    // ions with 4 collisions and a path of 150 Å each give 300 / 8 = 37.5 Å and 8 / 2 = 4 per
    // cascade.
    sim.Tally.DistanceSum /= sim.Tally.CollisionCount;
    sim.Tally.Engine.NSimSum = 8.0L / sim.Tally.CollisionCount;
    std::ostringstream summary;
    summary.setf(std::ios::fixed, std::ios::floatfield);
    summary.precision(4);
    WriteStatisticsSummary(sim, summary);
    const std::string text = summary.str();
    EXPECT_NE(std::string::npos, text.find("\nMean Distance     = 37.5 (A)\n")); // 300/8
    EXPECT_NE(std::string::npos, text.find("NColMean          = 4 col/cascade\n"));
    EXPECT_NE(std::string::npos, text.find("Simultaneous col. = "));
    // Empties the text but keeps the stream's format, which is what is tested: fixed notation
    // would give 123.4568, general notation with four digits gives 123.5.
    summary.str("");
    summary << 123.456789;
    EXPECT_EQ("123.5", summary.str()); // %.4g from here on
}
