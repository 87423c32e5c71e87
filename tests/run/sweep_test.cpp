// zorbex sweep and zorbex report: the grid and its parameter texts, then whole sweeps run as a
// user runs them (the same numbers as separate runs, points taken from the cache, a failing
// point named with its code) and their results read back.
#include "run/sweep_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "json_lite.h"
#include "run/sweep_table.h"
#include "test_util.h"

namespace fs = std::filesystem;

TEST(SweepGrid, AxesAreReadWithTheirUnitOrRefusedWithTheText) {
    struct Case {
        const char* text;
        bool ok;
        const char* key;
        std::vector<std::string> values;
        const char* unit;
    } cases[] = {
        {"Energy=1,2,5 keV", true, "Energy", {"1", "2", "5"}, "keV"},
        {"Tilt=0,7", true, "Tilt", {"0", "7"}, ""},
        {" Layer SiO2 = 5, 10, 20 nm", true, "Layer SiO2", {"5", "10", "20"}, "nm"},
        {"Ion=B,P,As", true, "Ion", {"B", "P", "As"}, ""},
        {"Energy 1,2 keV", false, "", {}, ""}, // no '='
        {"=1,2", false, "", {}, ""},           // no key
        {"Tilt=", false, "", {}, ""},          // no value
        {"Tilt=0,,7", false, "", {}, ""},      // an empty value
        {"Tilt=0,7,", false, "", {}, ""},
        {"Tilt=0,7,0", false, "", {}, ""}, // a value twice: one point twice
    };
    for (const Case& c : cases) {
        SweepAxis axis;
        std::string why;
        ASSERT_EQ(c.ok, ParseAxis(c.text, axis, why)) << c.text << ": " << why;
        if (!c.ok) {
            EXPECT_NE(std::string::npos, why.find(std::string(c.text).substr(0, 4))) << why;
            continue;
        }
        EXPECT_EQ(c.key, axis.Key) << c.text;
        EXPECT_EQ(c.values, axis.Values) << c.text;
        EXPECT_EQ(c.unit, axis.Unit) << c.text;
    }
}

TEST(SweepGrid, PointsSetTheOneLineOfTheirKeyOrAddIt) {
    std::vector<SweepAxis> axes(3);
    std::string why;
    ASSERT_TRUE(ParseAxis("energy=2,5 keV", axes[0], why));
    ASSERT_TRUE(ParseAxis("Layer SiO2=3,6 nm", axes[1], why));
    ASSERT_TRUE(ParseAxis("Temperature=77,300", axes[2], why));
    const std::vector<std::vector<size_t>> points = GridPoints(axes);
    ASSERT_EQ(8u, points.size());
    // The first axis slowest, the last fastest.
    EXPECT_EQ((std::vector<size_t>{0, 0, 1}), points[1]);
    EXPECT_EQ((std::vector<size_t>{1, 0, 0}), points[4]);
    const std::string base = "B into oxide over silicon\nIon B\nEnergy 10 keV\n"
                             "Layer SiO2 10 nm\nLayer Si3N4 5 nm\nSubstrate Si 100\n";
    std::string text;
    ASSERT_TRUE(SetAxisLines(base, axes, points[5], text, why)) << why;
    EXPECT_EQ("B into oxide over silicon\nIon B\nenergy 5 keV\nLayer SiO2 3 nm\n"
              "Layer Si3N4 5 nm\nSubstrate Si 100\nTemperature 300\n",
              text);
    // A key on two lines (a file of two blocks) is refused, naming the key.
    ASSERT_TRUE(ParseAxis("Layer=1,2 nm", axes[1], why));
    EXPECT_FALSE(SetAxisLines(base, axes, points[0], text, why));
    EXPECT_NE(std::string::npos, why.find("Layer: the file sets it on 2 lines")) << why;
}

TEST(SweepGrid, TheKeyFollowsTheTextTheProgramAndTheOptionsButNotTheWorkers) {
    const std::string key = PointKey("Ion B\n", {"-j", "2"}, "zorbex 1 a");
    EXPECT_EQ(16u, key.size());
    EXPECT_EQ(key, PointKey("Ion B\n", {"--jobs=7"}, "zorbex 1 a"));
    EXPECT_EQ(key, PointKey("Ion B\n", {}, "zorbex 1 a"));
    EXPECT_NE(key, PointKey("Ion P\n", {"-j", "2"}, "zorbex 1 a"));
    EXPECT_NE(key, PointKey("Ion B\n", {"-j", "2"}, "zorbex 1 b"));
    EXPECT_NE(key, PointKey("Ion B\n", {"-j", "2", "--window", "8"}, "zorbex 1 a"));
    // Texts that differ in one character differ in both halves of the key.
    const std::string other = PointKey("Ion C\n", {}, "zorbex 1 a");
    EXPECT_NE(key.substr(0, 8), other.substr(0, 8));
    EXPECT_NE(key.substr(8), other.substr(8));
}

namespace {
class SweepTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    void SetUp() override {
        zbxtest::UseTestTableCache();
        zbxtest::WriteFile("b.in", "Ion B\nEnergy 5 keV\nTilt 7\nTwist 22\nDose 1e14\n"
                                   "NumberOfImplants 40\nLayer SiO2 2 nm\nSubstrate Si 100\n");
        zbxtest::WriteFile("two.in", "Ion B\nEnergy 5 keV\nLayer SiO2 2 nm\nLayer Si3N4 2 nm\n"
                                     "Substrate Si 100\n");
    }
    // The rows of a sweep's table.
    static CsvTable Table(const std::string& path) {
        CsvTable t;
        EXPECT_TRUE(ReadCsv(path, t)) << path;
        return t;
    }
};
} // namespace

// A grid of 2 × 2: the table holds every point with its settings, each point gives what a run of
// its own text gives (the same fingerprint), an extended grid runs the new points alone, and the
// report reads the results back.
TEST_F(SweepTest, APointGivesWhatItsOwnRunGivesAndIsNotRunTwice) {
    zbxtest::CommandResult r =
        zbxtest::RunZorbex("sweep b.in --set 'Energy=2,5 keV' --set Tilt=0,7 -j 2 --out S");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("4 of 4 points (0 from the cache), finished"));
    CsvTable t = Table("S/sweep.csv");
    ASSERT_EQ(4u, t.Rows.size());
    const int energy = t.Column("Energy_keV"), tilt = t.Column("Tilt"), folder = t.Column("folder");
    const int eV = t.Column("energy_eV"), tiltDeg = t.Column("tilt_deg");
    ASSERT_TRUE(energy >= 0 && tilt >= 0 && folder >= 0 && eV >= 0 && tiltDeg >= 0);
    const char* expected[4][2] = {{"2", "0"}, {"2", "7"}, {"5", "0"}, {"5", "7"}};
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(expected[p][0], t.Rows[p][size_t(energy)]);
        EXPECT_EQ(expected[p][1], t.Rows[p][size_t(tilt)]);
        EXPECT_EQ(std::to_string(std::stoi(expected[p][0]) * 1000), t.Rows[p][size_t(eV)]);
        EXPECT_EQ(expected[p][1], t.Rows[p][size_t(tiltDeg)]);
    }
    zbxtest::JsonLite json;
    ASSERT_TRUE(json.Parse(zbxtest::ReadFile("S/sweep.json")));
    EXPECT_EQ("5 keV", json.values["points.3.set.Energy"]);
    EXPECT_EQ("true", json.values["points.3.summary.complete"]);
    EXPECT_TRUE(fs::exists("S/Sweep_Rp.png"));

    // Point 4 run by itself, with one worker: the same trajectories.
    const std::string pointFolder = "S/" + t.Rows[3][size_t(folder)];
    fs::create_directory("alone");
    fs::copy_file(fs::path(pointFolder).parent_path() / "point.in", "alone/point.in");
    fs::current_path("alone");
    const zbxtest::CommandResult alone = zbxtest::RunZorbex("-j 1 point.in");
    fs::current_path("..");
    ASSERT_EQ(0, alone.status) << alone.output;
    zbxtest::JsonLite sweep, single;
    ASSERT_TRUE(sweep.Parse(zbxtest::ReadFile(pointFolder + "/Summary.json")));
    ASSERT_TRUE(single.Parse(zbxtest::ReadFile("alone/Dpoint.in/Summary.json")));
    EXPECT_EQ(single.values["blocks.0.fingerprint"], sweep.values["blocks.0.fingerprint"]);

    // One energy more: its two points run, the four others come from the cache.
    r = zbxtest::RunZorbex("sweep b.in --set 'Energy=2,5,3 keV' --set Tilt=0,7 -j 2 --out S");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("6 of 6 points (4 from the cache), finished"))
        << r.output;
    EXPECT_EQ(6u, Table("S/sweep.csv").Rows.size());

    // The report again, and two folders' rows in one table.
    zbxtest::CommandResult report = zbxtest::RunZorbex("report " + pointFolder);
    ASSERT_EQ(0, report.status) << report.output;
    EXPECT_EQ(0u, report.output.find("# Results of point.in")) << report.output;
    EXPECT_NE(std::string::npos, report.output.find("# Block 1: B 5 keV, tilt 7")) << report.output;
    report = zbxtest::RunZorbex("report --csv both.csv " + pointFolder + " alone/Dpoint.in");
    ASSERT_EQ(0, report.status) << report.output;
    CsvTable both = Table("both.csv");
    ASSERT_EQ(2u, both.Rows.size());
    EXPECT_EQ("folder", both.Header[0]);
    EXPECT_EQ("complete", both.Header[1]);
    EXPECT_EQ("alone/Dpoint.in", both.Rows[1][0]);
    EXPECT_EQ("true", both.Rows[1][1]);
}

// A point whose run fails stops the sweep with the run's code and its line, naming the point;
// misuse of the commands is said in one line with exit 2 or 300.
TEST_F(SweepTest, FailuresNameThePointTheKeyOrTheFolder) {
    struct Case {
        const char* arguments;
        int status;
        const char* said;
    } cases[] = {
        {"sweep b.in --set 'Enrgy=2 keV' -j 1 --out S", 605 & 0xFF,
         "# Error: sweep point 1 of 1 (Enrgy=2 keV) stopped with exit code 93: # Error: line 9: "
         "\"Enrgy\" is not a keyword"},
        {"sweep b.in --set 'Layer=1 nm' -j 1 --out S", 604 & 0xFF,
         "(Layer=1 nm) stopped with exit code 92: # Error: line 7: Layer 1 nm: the material is "
         "missing"},
        {"sweep two.in --set 'Layer=1,2 nm'", 2, "Layer: the file sets it on 2 lines"},
        {"sweep b.in --set Tilt", 2, "--set \"Tilt\": KEY=V1,V2,... [UNIT] expected"},
        {"sweep b.in", 2, "sweep needs at least one --set"},
        {"sweep --set Tilt=0,7", 2, "sweep needs a parameter file"},
        {"sweep missing.in --set Tilt=0,7", 300 & 0xFF, "missing.in cannot be read"},
        {"sweep b.in --set Tilt=0 --set Tilt=7", 2, "--set Tilt given twice"},
        {"report", 2, "report needs a result folder"},
        {"report .", 300 & 0xFF, "report: . holds no Summary.json"},
    };
    for (const Case& c : cases) {
        zbxtest::CommandResult r = zbxtest::RunZorbex(c.arguments);
        EXPECT_EQ(c.status, r.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.said)) << c.arguments << "\n" << r.output;
    }
}
