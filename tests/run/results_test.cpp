// What a block leaves for its reader: Summary.json, the tables with headers and the plot, and
// the figures in them checked against independent computations.
#include "run/results.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "engine/trajectory.h"
#include "json_lite.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run_fixture.h"
#include "stats/plots.h"
#include "stats/report.h"

namespace {
class ResultsTest : public zbxtest::RunTest {
protected:
    // Runs every block of the file in one process and joins the zones, as a run does.
    void RunAll(const std::string& content, const char* name = "r.in") {
        SetUpRun(content, name);
        testing::internal::CaptureStdout();
        for (int b = 0; b < int(sim.Simulations.size()); ++b) RunBlockLocally(sim, b);
        JoinSplitting(sim);
        console = testing::internal::GetCapturedStdout();
    }
    zbxtest::JsonLite Summary(const std::string& folder) {
        zbxtest::JsonLite json;
        EXPECT_TRUE(json.Parse(zbxtest::ReadFile(folder + "/Summary.json")));
        return json;
    }
    struct Table {
        std::string header;
        std::vector<std::vector<double>> rows;
    };
    static Table ReadCsv(const std::string& path) {
        Table t;
        std::ifstream in(path);
        std::getline(in, t.header);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<double> row;
            std::istringstream cells(line);
            std::string cell;
            while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
            t.rows.push_back(row);
        }
        return t;
    }
    // ∫ concentration d(depth), atoms/cm².
    static double Integral(const Table& t) {
        const double width = (t.rows[1][0] - t.rows[0][0]) * 1e-7;
        double sum = 0;
        for (const auto& r : t.rows) sum += r[1] * width;
        return sum;
    }
    std::string console;
};
} // namespace

TEST_F(ResultsTest, TheReportsMomentsAgreeWithTheIonCoordinates) {
    // Moments computed here from the final positions of every image (weights honoured), with
    // rare-event splitting at work.
    RunAll(zbxtest::SiliconRun("Tha 0 NumberOfImplants 150 ASCII On RareEvent 2 REThreshold 20 "
                               "REInterval 20"));
    zbxtest::JsonLite json = Summary("Dr.in");
    std::ifstream in("Dr.in/Ion.01.coordinates.dat");
    std::string line;
    long double m[5] = {};
    double outside = 0.0, all = 0.0, lastX = NAN, lastW = NAN;
    while (std::getline(in, line)) {
        if (line[0] == '#') continue;
        std::istringstream words(line);
        double x, y, z, w, path;
        words >> x >> y >> z >> w >> path;
        // The lateral images of one ion follow each other with its depth and weight: the
        // ion counts once.
        if (x == lastX && w == lastW) continue;
        lastX = x;
        lastW = w;
        all += w;
        if (x < 0) {
            outside += w;
            continue;
        }
        long double p = w;
        for (long double& k : m) {
            k += p;
            p *= x * 0.1; // nm
        }
    }
    const double mean = double(m[1] / m[0]);
    const double var = double(m[2] / m[0]) - mean * mean;
    const double c3 = double(m[3] / m[0]) - 3 * mean * double(m[2] / m[0]) + 2 * mean * mean * mean;
    // The file writes the weights with six decimals (three digits here, fewer for the split
    // halves): the moments agree to a few parts in a thousand, far within the bin width
    // (about 4 nm) of the profile.
    EXPECT_NEAR(mean, json.Number("blocks.0.species.0.Rp_nm"), 3e-3 * mean);
    EXPECT_NEAR(std::sqrt(var), json.Number("blocks.0.species.0.dRp_nm"), 3e-3 * std::sqrt(var));
    EXPECT_NEAR(c3 / (var * std::sqrt(var)), json.Number("blocks.0.species.0.skewness"), 0.02);
    EXPECT_NEAR(outside / all, json.Number("blocks.0.species.0.backscattered_fraction"), 3e-3);
    // The retained dose is the profile's integral (the deepest record's bin is not written:
    // within a few per cent here).
    const Table profile = ReadCsv("Dr.in/Profile_01_B.csv");
    EXPECT_EQ("depth_nm,concentration_cm3,lower_cm3,upper_cm3,records", profile.header);
    ASSERT_EQ(100u, profile.rows.size());
    const double retained = json.Number("blocks.0.species.0.retained_dose_cm2");
    EXPECT_NEAR(retained, Integral(profile), 0.05 * retained);
    EXPECT_NEAR(1e13 * (1 - outside / all), retained, 3e-3 * retained);
    for (const auto& r : profile.rows) {
        EXPECT_LE(r[2], r[1]);
        EXPECT_GE(r[3], r[1]);
        EXPECT_GE(r[2], 0.0);
    }
    // The console ends the block with its report.
    EXPECT_NE(std::string::npos, console.find("# Block 1: B 10 keV, tilt 0, twist 0 degrees"));
    EXPECT_NE(std::string::npos, console.find("#   B   "));
}

TEST_F(ResultsTest, AMoleculesSpeciesHoldTheirShareOfTheDoseAndArePlottedByName) {
    // BF2: two F atoms per projectile, so the F profile holds twice the dose of B.
    RunAll("Atom B 5 11.0 519.0 Atom F 9 19.0 0.0 Atom Si 14 28.086 519.0 Projectiles 1 2 2 0 "
           "ENERGY 49000 Tha 7 Phi 30 NumberOfImplants 150 Dose 2e14 "
           "XTal 3 6 0 0 0 15 XTal 3 6 0.25 0.25 0.25 15",
           "bf2.in");
    zbxtest::JsonLite json = Summary("Dbf2.in");
    EXPECT_EQ("BF2", json.values["blocks.0.projectile"]);
    EXPECT_EQ("F", json.values["blocks.0.species.1.symbol"]);
    EXPECT_EQ(4e14, json.Number("blocks.0.species.1.dose_cm2"));
    const double B = Integral(ReadCsv("Dbf2.in/Profile_01_B.csv"));
    const double F = Integral(ReadCsv("Dbf2.in/Profile_01_F.csv"));
    EXPECT_NEAR(2.0, F / B, 0.1); // back-scattering differs by a few per cent
    // The plot: a PNG of the set size, and in its PostScript twin the title and two curves
    // named by their symbols.
    const std::string png = zbxtest::ReadFile("Dbf2.in/Profile_01.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
    auto big = [&](size_t at) {
        return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
               (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(unsigned(kPlotWidth), big(16));
    EXPECT_EQ(unsigned(kPlotHeight), big(20));
    const std::string ps = zbxtest::ReadFile("Dbf2.in/Profile_01.ps");
    EXPECT_NE(std::string::npos, ps.find("(BF2 49 keV, tilt 7 deg, twist 30 deg")) << ps.size();
    EXPECT_NE(std::string::npos, ps.find(" (B)]"));
    EXPECT_NE(std::string::npos, ps.find(" (F)]"));
}

TEST_F(ResultsTest, DoseZonesAreJoinedIntoAGroupWithItsOwnTableAndPlot) {
    RunAll(zbxtest::SiliconRun("Tha 7 NumberOfImplants 40 Dose 1.11e15 DoseSplitting On"), "z.in");
    zbxtest::JsonLite json = Summary("Dz.in");
    EXPECT_EQ("3", json.values["groups.0.last_block"]);
    EXPECT_EQ("3", json.values["blocks_to_run"]); // the zones are the run's blocks
    EXPECT_EQ("true", json.values["complete"]);
    EXPECT_EQ(1.11e15, json.Number("groups.0.dose_cm2"));
    const Table joined = ReadCsv("Dz.in/Joined_01_B.csv");
    EXPECT_EQ("depth_nm,concentration_cm3,lower_cm3,upper_cm3,records", joined.header);
    // The group retains what its zones retained; its table holds that but the deepest record
    // of each zone (whose bin the zone's file does not write).
    double zones = 0;
    for (int z = 0; z < 3; ++z)
        zones += json.Number("blocks." + std::to_string(z) + ".species.0.retained_dose_cm2");
    const double retained = json.Number("groups.0.species.0.retained_dose_cm2");
    EXPECT_DOUBLE_EQ(zones, retained);
    EXPECT_NEAR(retained, Integral(joined), 0.1 * retained);
    // An empty bin: lower 0, and as upper the concentration of one record.
    for (const auto& r : joined.rows) {
        if (r[1] != 0.0) continue;
        EXPECT_EQ(0.0, r[2]);
        EXPECT_GT(r[3], 0.0);
        EXPECT_LT(r[3], 1e22);
    }
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("Dz.in/Joined_01.ps").find("zones joined"));
    EXPECT_TRUE(std::filesystem::exists("Dz.in/Damage_03.csv"));
}

TEST_F(ResultsTest, IonsThroughTheBackAreNoConcentrationBeyondTheTarget) {
    // A free-standing 30 nm film, B 10 keV (Rp about 35 nm in Si): many ions leave through the
    // back. They were binned at their depth beyond the back surface, a concentration in vacuum.
    RunAll(zbxtest::SiliconRun("Tha 7 NumberOfImplants 200 XMax 300 Amorphous 2"), "film.in");
    zbxtest::JsonLite json = Summary("Dfilm.in");
    const double transmitted = json.Number("blocks.0.species.0.transmitted_fraction");
    ASSERT_GT(transmitted, 0.2);
    ASSERT_LT(transmitted, 0.9);
    const Table profile = ReadCsv("Dfilm.in/Profile_01_B.csv");
    double beyond = 0.0;
    for (const auto& r : profile.rows)
        if (r[0] > 30.0 + 0.5 * (profile.rows[1][0] - profile.rows[0][0])) beyond += r[1];
    EXPECT_EQ(0.0, beyond);
    // What the profile holds is what stayed (the deepest record's bin aside).
    const double retained = json.Number("blocks.0.species.0.retained_dose_cm2");
    EXPECT_NEAR(retained, Integral(profile), 0.05 * retained);
    EXPECT_LT(json.Number("blocks.0.species.0.peak_depth_nm"), 30.0);
    // Nor in the 3-D map: cells of depth dx = range/50 (Å), nothing in those past 300 Å.
    const std::string map = zbxtest::ReadFile("Dfilm.in/Ion.01.histo3D.bin");
    ASSERT_EQ(12 + 48 + 125000 * 8u, map.size());
    double range[6];
    std::memcpy(range, map.data() + 12, sizeof(range));
    ASSERT_GT(range[1], 300.0); // the range reaches the ions through the back
    double inside = 0.0, outside = 0.0;
    for (int i = 0; i < 50; ++i)
        for (int jk = 0; jk < 2500; ++jk) {
            double c;
            std::memcpy(&c, map.data() + 60 + 8 * (size_t(i) * 2500 + jk), 8);
            (i * range[1] / 50 >= 300.0 ? outside : inside) += c;
        }
    EXPECT_GT(inside, 0.0);
    EXPECT_EQ(0.0, outside);
}

TEST_F(ResultsTest, IonsNotFollowedAreInNoBinOfTheProfile) {
    // MaxDepth 30 nm (B 10 keV, Rp about 35 nm): most ions are abandoned at 30 nm. They made the
    // last bins the profile's peak and integrated to four times the retained dose.
    RunAll(zbxtest::SiliconRun("Tha 7 NumberOfImplants 200 MaxDepth 300"), "deep.in");
    zbxtest::JsonLite json = Summary("Ddeep.in");
    const double lost = json.Number("blocks.0.species.0.not_followed_fraction");
    ASSERT_GT(lost, 0.5);
    const Table profile = ReadCsv("Ddeep.in/Profile_01_B.csv");
    const double retained = json.Number("blocks.0.species.0.retained_dose_cm2");
    EXPECT_NEAR(retained, Integral(profile), 0.05 * retained);
    EXPECT_LT(json.Number("blocks.0.species.0.peak_depth_nm"), 27.0);
    EXPECT_NE(std::string::npos,
              console.find("#   B       warning: " + std::to_string(int(100 * lost))))
        << console;
    EXPECT_NE(std::string::npos, console.find("% of the weight was not followed to its end"));
    zbxtest::ResetRunState(sim);

    // None followed: no peak (not 0 nm), and nothing in the profile.
    RunAll(zbxtest::SiliconRun("Tha 7 NumberOfImplants 20 MaxDepth 0.5"), "none.in");
    zbxtest::JsonLite none = Summary("Dnone.in");
    EXPECT_EQ("null", none.values["blocks.0.species.0.peak_depth_nm"]);
    EXPECT_EQ("null", none.values["blocks.0.species.0.peak_concentration_cm3"]);
    EXPECT_EQ(0.0, Integral(ReadCsv("Dnone.in/Profile_01_B.csv")));
    EXPECT_TRUE(std::regex_search(
        console, std::regex("#   B +[0-9.-]+ +[0-9.-]+ +[0-9.-]+ +[0-9.-]+ +- +- ")))
        << console;
}

TEST_F(ResultsTest, ABlockStartsOnTheDamageBeforeItUnlessItAsksForAFreshTarget) {
    // A high dose first, then a low one: the second sees the first one's damage, and says so;
    // with FreshTarget On it starts from an undamaged target (the zones of a split block still
    // continue on each other's).
    const std::string blocks = "Tha 0 NumberOfImplants 40 Dose 1e16 LevelOfSimulation 2 "
                               "NextSimulation Dose 1e13 NumberOfImplants 5 ";
    RunAll(zbxtest::SiliconRun(blocks), "carry.in");
    EXPECT_NE(std::string::npos, console.find("# Block 2 starts on the damage the blocks before it "
                                              "left (cells up to "))
        << console;
    const double carried = sim.Tally.DamageMap.HighestFraction();
    zbxtest::ResetRunState(sim);
    RunAll(zbxtest::SiliconRun(blocks + "FreshTarget On"), "fresh.in");
    EXPECT_EQ(std::string::npos, console.find("starts on the damage")) << console;
    EXPECT_LT(sim.Tally.DamageMap.HighestFraction(), 0.5 * carried);
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("Dfresh.in/Parameters.out").find("FreshTarget"));
    zbxtest::ResetRunState(sim);
    RunAll(zbxtest::SiliconRun("FreshTarget On Tha 0 NumberOfImplants 5 Dose 1e15 "
                               "LevelOfSimulation 2 DoseSplitting On DoseDistribution 1e14 0.0"),
           "zones.in");
    EXPECT_EQ(std::string::npos, console.find("starts on the damage")) << console;
    ASSERT_EQ(2, int(sim.Simulations.size()));
    EXPECT_EQ(1, sim.Simulations[0].FreshTarget);
    EXPECT_EQ(0, sim.Simulations[1].FreshTarget);
    EXPECT_EQ(1, sim.Simulations[1].ContinuesZone);
}

TEST_F(ResultsTest, AProfileWithNothingInTheTargetIsStillPlotted) {
    // One ion: its only record is the deepest, whose bin the tables leave out, so the profile is
    // zero everywhere (as when every ion leaves the target). gnuplot refuses a log plot of
    // zeros; the run ended with 301 after writing every other file.
    // A measured profile of zeros (accepted: a log plot skips such points) gives no range either.
    zbxtest::WriteFile("zeros.txt", "10 0\n20 0\n");
    RunAll(zbxtest::SiliconRun("NumberOfImplants 1 SIMSFile[ zeros.txt ]"), "one.in");
    const std::string ps = zbxtest::ReadFile("Done.in/Profile_01.ps");
    EXPECT_NE(std::string::npos, ps.find("showpage")) << ps.size();
    EXPECT_NE(std::string::npos, ps.find("zero at every depth"));
    EXPECT_NE(std::string::npos, ps.find("no concentration above zero at any depth"));
    EXPECT_GT(zbxtest::ReadFile("Done.in/Profile_01.png").size(), 1000u);
}

TEST_F(ResultsTest, AMeasuredProfileIsLaidOverAndCompared) {
    // A "measured" profile: a Gaussian of 1e13 atoms/cm² around 40 nm (a header line of
    // column names, commas).
    std::string sims = "depth_nm,conc\n";
    for (int i = 0; i <= 60; ++i) {
        const double x = 2.0 * i, c = 1e13 / (20 * std::sqrt(2 * M_PI) * 1e-7) *
                                      std::exp(-0.5 * (x - 40) * (x - 40) / 400.0);
        sims += std::to_string(x) + "," + std::to_string(c) + "\n";
    }
    zbxtest::WriteFile("sims.csv", sims);
    RunAll(zbxtest::SiliconRun("Tha 7 Phi 30 NumberOfImplants 100 SIMSFile[ sims.csv ]"), "m.in");
    zbxtest::JsonLite json = Summary("Dm.in");
    // The part from 0 to 120 nm, by the trapezoidal rule of the report.
    const double part = 0.5 * (std::erf(80 / (20 * std::sqrt(2.0))) + std::erf(2 / std::sqrt(2.0)));
    EXPECT_NEAR(1e13 * part, json.Number("blocks.0.species.0.measured_integral_cm2"), 1e10);
    EXPECT_GT(json.Number("blocks.0.species.0.measured_points_compared"), 10);
    const double rms = json.Number("blocks.0.species.0.measured_rms_log10_difference");
    EXPECT_GT(rms, 0.0);
    EXPECT_LT(rms, 2.0);
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("Dm.in/Profile_01.ps").find("(measured)"));
    EXPECT_NE(std::string::npos, console.find("measured profile: "));
}

TEST_F(ResultsTest, AScreenOxideHoldsItsShareOfTheDoseAndDepthsAreAlsoFromTheSubstrate) {
    // B 2 keV through 5 nm of oxide: a good part stops in the oxide.
    RunAll("Ion B Energy 2 keV Tilt 7 NumberOfImplants 150 Layer SiO2 5 nm Substrate Si 100",
           "ox.in");
    zbxtest::JsonLite json = Summary("Dox.in");
    EXPECT_EQ(5.0, json.Number("blocks.0.substrate_top_nm"));
    EXPECT_EQ(5.0, json.Number("blocks.0.layers.0.to_nm"));
    const double oxide = json.Number("blocks.0.species.0.retained_dose_by_layer_cm2.0");
    const double silicon = json.Number("blocks.0.species.0.retained_dose_by_layer_cm2.1");
    EXPECT_NEAR(json.Number("blocks.0.species.0.retained_dose_cm2"), oxide + silicon, 1e-6 * oxide);
    EXPECT_GT(oxide, 0.1 * silicon);
    EXPECT_GT(silicon, oxide);
    EXPECT_NEAR(json.Number("blocks.0.species.0.Rp_nm") - 5.0,
                json.Number("blocks.0.species.0.Rp_below_substrate_top_nm"),
                1e-4); // six digits in the file
    EXPECT_NE(std::string::npos, console.find("retained dose by layer: 1 (0-5 nm) "));
    EXPECT_NE(std::string::npos, console.find("below the substrate's top (5 nm): Rp "));
    // Parameters.out ends with what the short forms became.
    const std::string echoed = zbxtest::ReadFile("Dox.in/Parameters.out");
    EXPECT_NE(std::string::npos, echoed.find("# Ion B: 11B (species 1, 11.0093055 amu)"));
    EXPECT_NE(std::string::npos, echoed.find("# Layer 1: SiO2, amorphous, 0 to 50 A: 2.32 g/cm3 "
                                             "(library 2.32)"));
}

TEST(Report, JunctionDepthsAreTheDeepestCrossings) {
    // A profile of 1e19 falling tenfold per 1-nm bin (middles at 0.5, 1.5, ...): it reaches
    // 1e18 in the middle of bin 1, and 5e17 log(2)/log(10) of the way on to bin 2.
    std::vector<ProfileRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({i * 1.0, 1e19 / std::pow(10.0, i), 0, 0, false});
    EXPECT_DOUBLE_EQ(1.5, JunctionDepth(rows, 1e18));
    EXPECT_NEAR(1.5 + std::log10(2.0), JunctionDepth(rows, 5e17), 1e-12);
    EXPECT_TRUE(std::isnan(JunctionDepth(rows, 1e20))); // never reached
    EXPECT_TRUE(std::isinf(JunctionDepth(rows, 1e9)));  // still above at the end
    rows[7].Concentration = 1e16;                       // a record far out
    EXPECT_NEAR(7.5 + std::log10(2.0) / 5, JunctionDepth(rows, 5e15), 1e-12); // 1e16 to 1e11
    rows[8].Concentration = 0.0; // towards an empty bin: linear
    EXPECT_DOUBLE_EQ(8.0, JunctionDepth(rows, 5e15));
}

TEST(Report, ACrossingWhereFewRecordsLieIsUnresolved) {
    // Bins of 100, 50, ... records; the tail beyond bin 5 one record each.
    std::vector<ProfileRow> rows;
    const double records[10] = {100, 100, 40, 12, 5, 4, 3, 1, 1, 0};
    for (int i = 0; i < 10; ++i)
        rows.push_back({i * 1.0, 1e19 / std::pow(10.0, i), 0, 0, records[i] == 0, records[i]});
    struct Case {
        double level;
        bool resolved;
    };
    for (const Case& c : {Case{1e18, true}, Case{2e14, true}, Case{5e13, true}, Case{5e12, false},
                          Case{5e11, false}}) {
        bool resolved = !c.resolved;
        const double depth = JunctionDepth(rows, c.level, &resolved);
        EXPECT_TRUE(std::isfinite(depth)) << c.level;
        EXPECT_EQ(c.resolved, resolved) << c.level;
    }
    // The report marks it, says what resolves it, and Summary.json and Summary.csv carry it:
    // a profile whose every level is crossed where three records or fewer lie.
    const double few[10] = {100, 3, 2, 1, 1, 1, 1, 1, 1, 0};
    for (int i = 0; i < 10; ++i) rows[size_t(i)].Records = few[i];
    BlockReport r;
    r.Number = 1;
    r.Ions = 10;
    r.Accounted = 10;
    SpeciesReport s = SpeciesFigures(RangeTally(), rows);
    s.Symbol = "As";
    r.Species.push_back(s);
    std::ostringstream console;
    PrintReport(console, r);
    EXPECT_NE(std::string::npos, console.str().find("   3.5? / 2.5? / 1.5?\n")) << console.str();
    EXPECT_NE(std::string::npos,
              console.str().find("#   As      ? : fewer than 4 ion records lie at that depth, too "
                                 "few to resolve it: more ions, or RareEvent"))
        << console.str();
    zbxtest::TempDir dir;
    WriteSummaryJson("s.json", RunDescription(), {r});
    zbxtest::JsonLite json;
    ASSERT_TRUE(json.Parse(zbxtest::ReadFile("s.json")));
    EXPECT_EQ("false", json.values["blocks.0.species.0.depth_below_1e16_cm3_resolved"]);
    WriteSummaryCsv("s.csv", {r});
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("s.csv").find(",3.5,false,2.5,false,1.5,false,"))
        << zbxtest::ReadFile("s.csv");
}

TEST(Report, TheRetainedDoseIsSharedOutOverTheLayersAsTheProfileLies) {
    // 1-nm bins from 0: 1e18 in bins 0..3, 3e18 in bins 4..5, nothing beyond.
    std::vector<ProfileRow> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back({i * 1.0, i < 4 ? 1e18 : i < 6 ? 3e18 : 0.0, 0, 0, i >= 6});
    // A boundary inside bin 2 (at 2.5 nm) splits it by the share of its width on each side.
    std::vector<LayerSpan> layers(3);
    const double ends[4] = {0.0, 2.5, 5.0, INFINITY};
    for (int l = 0; l < 3; ++l) {
        layers[size_t(l)].From = ends[l];
        layers[size_t(l)].To = ends[l + 1];
    }
    const std::vector<double> dose = LayerDoses(rows, layers, 1e14);
    ASSERT_EQ(3u, dose.size());
    // Of 4 + 6 = 10 units: 2.5 above the boundary, 1.5 + 3 between, 3 below 5 nm.
    EXPECT_NEAR(0.25e14, dose[0], 1e3);
    EXPECT_NEAR(0.45e14, dose[1], 1e3);
    EXPECT_NEAR(0.30e14, dose[2], 1e3);
    // Nothing retained: nothing held.
    for (double d : LayerDoses(rows, layers, 0.0)) EXPECT_EQ(0.0, d);
}

TEST(Report, TheDoseOfSixteenLayersIsPrintedWhole) {
    BlockReport r;
    SpeciesReport s;
    s.Symbol = "B";
    s.Retained = 1.6e14;
    for (int l = 0; l < 16; ++l) {
        r.Layers.emplace_back();
        r.Layers.back().From = 100.0 * l;
        r.Layers.back().To = l < 15 ? 100.0 * (l + 1) : INFINITY;
        s.LayerDose.push_back(1e13);
    }
    r.Species.push_back(s);
    std::ostringstream out;
    PrintReport(out, r);
    EXPECT_NE(std::string::npos,
              out.str().find("15 (1400-1500 nm) 6.25%, 16 (from 1500 nm) 6.25%\n"))
        << out.str();
}

// The lateral straggling per axis about the mean position, overall and in each bin of the
// profile: two bins, each with records spread ±a sideways around a centre that moves with depth
// (a tilted beam); a bin without records has none.
TEST(Report, LateralStragglingIsTheSpreadAboutTheMeanAtEachDepth) {
    std::vector<ProfileRow> rows;
    for (int i = 0; i < 4; ++i) rows.push_back({i * 10.0, 1e18, 0, 0, false});
    // Bin 0 (50 Å): y = 3 ± 20 Å, z = ±20 Å, weight 1; bin 2 (250 Å): y = 30 ± 40 Å, z = ±40 Å,
    // weight 2.
    struct Record {
        double depth, weight, y, z;
    };
    std::vector<Record> records;
    for (double sign : {-1.0, 1.0}) {
        records.push_back({50.0, 1.0, 3.0 + 20.0 * sign, 0.0});
        records.push_back({50.0, 1.0, 3.0, 20.0 * sign});
        records.push_back({250.0, 2.0, 30.0 + 40.0 * sign, 0.0});
        records.push_back({250.0, 2.0, 30.0, 40.0 * sign});
    }
    RangeTally tally;
    for (const Record& r : records) tally.Add(kImplantedIon, r.depth, r.weight, r.y, r.z);
    tally.Add(kBackScattered, -1.0, 1.0, 500.0, 500.0); // not implanted: not counted
    SpeciesReport s;
    LateralFigures(s, tally, rows);
    ASSERT_EQ(4u, s.LateralByDepth.size());
    // Per axis: ((y − ȳ)² + z²)/2 averaged = a²/2, so σ = a/√2 (nm).
    EXPECT_NEAR(2.0 / std::sqrt(2.0), s.LateralByDepth[0], 1e-5);
    EXPECT_NEAR(4.0 / std::sqrt(2.0), s.LateralByDepth[2], 1e-5);
    EXPECT_TRUE(std::isnan(s.LateralByDepth[1]));
    // Overall: about the weighted mean position of every implanted record.
    double w = 0, y = 0;
    for (const Record& r : records) {
        w += r.weight;
        y += r.weight * r.y;
    }
    y /= w;
    double spread = 0;
    for (const Record& r : records) spread += r.weight * ((r.y - y) * (r.y - y) + r.z * r.z);
    EXPECT_NEAR(std::sqrt(spread / w / 2) * 0.1, s.LateralStraggle, 1e-5);
}
