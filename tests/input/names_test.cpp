// The short forms (Ion, Energy, Tilt, Layer, Substrate, ...) and the material library they read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "input/keywords.h"
#include "input/library.h"
#include "input/names.h"
#include "run/simulation.h"
#include "run_state.h"
#include "test_util.h"

namespace {

TEST(ShortForms, AreWrittenOutAsTheKeywordsTheyStandFor) {
    struct Case {
        const char* text;
        const char* expanded; // a regular expression the written-out text must hold
    };
    const Case cases[] = {
        // The isotope an implanter selects: the most abundant one, or the one named.
        {"Ion B", "^Atom B 5 11.0093055 0 Projectiles 1 0$"},
        {"Ion 10B", "^Atom B 5 10.012937 0 Projectiles 1 0$"},
        {"Ion BF2", "^Atom B 5 11.0093055 0 Atom F 9 18.9984032 0 Projectiles 1 2 2 0$"},
        {"Ion As2", "^Atom As 33 74.9215964 0 Projectiles 1 1 0$"},
        // An explicit Atom keeps its number; the ion's species comes after it.
        {"Atom Ge 32 72.64 374 Ion P", "Atom Ge 32 72.64 374 Atom P 15 30.97376151 0 "
                                       "Projectiles 2 0$"},
        {"Energy 5 keV", "^ENERGY 5000$"},
        {"Energy 2.5 MeV", "^ENERGY 2500000$"},
        {"Energy 300 eV", "^ENERGY 300$"},
        {"Tilt 7 Twist 22", "^Tha 7 Phi 22$"},
        {"Tilt 7 deg Miscut 4", "^Tha 7 Cut_Tha 4$"},
        // A stack: each layer from the bottom of the one before it, the substrate to the end.
        {"Layer SiO2 10 nm\nSubstrate Si 100",
         "^Atom Si 14 28.0855 519 Atom O 8 15.9994 519 Amorphous 2 LatticeParameter 7.0\\d+ .*"
         "XTal 1 6 0 0 0 15 .*XTal 2 6 -0.125 -0.125 0.125 15 Material\\[ SiO2 \\] XMin 0 XMax "
         "100\n"
         "ABC 1 0 0 NextLayer Amorphous 0 LatticeParameter 5.43 5.43 5.43 XTal 1 6 0 0 0 15 "
         "XTal 1 6 0.25 0.25 0.25 15 Material\\[ Si \\] XMin 100$"},
        {"Layer PMMA 0.2 um Layer a-Si 150 A Substrate Si", "XMin 0 XMax 2000 .*XMin 2000 XMax "
                                                            "2150 .*XMin 2150$"},
        // A legacy layer's XMax is where the next named one starts.
        {"XTal 1 6 0 0 0 15 XMax 50 NextLayer Layer a-Si 5 nm", "XMax 50 NextLayer Atom Si .* "
                                                                "Amorphous 2 .* XMin 50 XMax "
                                                                "100$"},
        {"Substrate Si 111", "ABC 1 1 1 FLAT 1 -1 0 Amorphous 0"},
        {"Substrate GaAs 110", "ABC 1 1 0 Amorphous 0 LatticeParameter 5.65"},
        // A random alloy, with Vegard's cell edge.
        {"Substrate Si0.8Ge0.2 100",
         "Atom Si 14 28.0855 519 Atom Ge 32 72.64 519 .*"
         "LatticeParameter 5.476\\d* 5.476\\d* 5.476\\d* XTal2 1 2 0.8 6 0 0 0 "
         "15 15 XTal2 1 2 0.8 6 0.25 0.25 0.25 15 15"},
        // Metals are polycrystalline films; hcp cells carry their angles.
        {"Layer Ti 20 nm", "Amorphous 1 LatticeParameter 2.94\\d+ 2.94\\d+ 4.67\\d+ Angles 90 "
                           "90 120 XTal 1 1 0 0 0 15 XTal 1 1 0.3333"},
        // Words of a description stay free text.
        {"Layer by layer, Ion implantation; Substrate temperature; the Energy of it",
         "^Layer by layer, Ion implantation; Substrate temperature; the Energy of it$"},
        // A text value is not read for short forms.
        {"GPPlot[ t \"Layer SiO2 10 nm\" ]", "^GPPlot\\[ t \"Layer SiO2 10 nm\" \\]$"},
    };
    for (const Case& c : cases) {
        const NameExpansion e = ExpandNames(c.text);
        EXPECT_TRUE(std::regex_search(e.Text, std::regex(c.expanded)))
            << c.text << "\n -> " << e.Text;
        // Every line stays on its line: later messages name the line the user wrote.
        EXPECT_EQ(std::count(e.Text.begin(), e.Text.end(), '\n'),
                  std::count(c.text, c.text + std::strlen(c.text), '\n'))
            << c.text;
    }
    // What a layer amounts to is said, against the library's density.
    const NameExpansion said = ExpandNames("Ion B Layer SiO2 10 nm Substrate Si");
    EXPECT_NE(std::string::npos, said.Description.find("# Ion B: 11B (species 1, 11.0093055 amu)"));
    EXPECT_TRUE(std::regex_search(said.Description,
                                  std::regex("# Layer 1: SiO2, amorphous, 0 to 100 A: 2.32 g/cm3 "
                                             "\\(library 2.32\\), 6.976e\\+22 atoms/cm3")))
        << said.Description;
    EXPECT_TRUE(std::regex_search(said.Description,
                                  std::regex("# Layer 2: Si, crystal, 100 to the end: 2.33 g/cm3 "
                                             "\\(library 2.33\\), 4.997e\\+22 atoms/cm3")))
        << said.Description;
    // Each layer of a deeper stack is numbered as the target counts it (the third was "Layer 2").
    const NameExpansion stack =
        ExpandNames("Layer PMMA 20 nm Layer SiO2 5 nm\nLayer a-Si 15 nm Substrate Si 100");
    for (const char* layer :
         {"# Layer 1: PMMA", "# Layer 2: SiO2", "# Layer 3: a-Si", "# Layer 4: Si"})
        EXPECT_NE(std::string::npos, stack.Description.find(layer)) << stack.Description;
}

class NamesLoadTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    std::unique_ptr<Simulation> record = std::make_unique<Simulation>();
    Simulation& sim = *record;
    void SetUp() override { zbxtest::ResetRunState(sim); }
    void Load(const std::string& content) {
        zbxtest::WriteFile("names.in", content);
        char program[] = "zorbex";
        char name[] = "names.in";
        char* argv[] = {program, name, nullptr};
        LoadParameters(ParametersOf(sim), 2, argv, false);
    }
};

TEST_F(NamesLoadTest, BadNamesEndWithOneLineNamingTheWordAndTheNearestNames) {
    struct Case {
        const char* text;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"Ion B\nEnergy 5 keV\nLayer SiO 10 nm\nSubstrate Si", 607,
         "^# Error: line 3: Layer SiO: no such material; nearest: .*SiO2.*\\(the library: Al, "
         "Al2O3, "},
        {"Ion Bx\nSubstrate Si", 607, "^# Error: line 1: Ion Bx: Bx is not an element; nearest: B"},
        {"Ion 12B\nSubstrate Si", 607, "Ion 12B: B has no natural isotope 12 \\(10, 11\\)"},
        {"Ion B\nEnergy 5 kev\nSubstrate Si", 607,
         "line 2: Energy 5 kev: the unit kev is not known; did you mean keV\\?"},
        {"Ion B\nLayer SiO2 -10 nm\nSubstrate Si", 504,
         "line 2: Layer SiO2 -10 nm: the thickness must be greater than 0"},
        {"Ion B\nLayer SiO2 10 mm\nSubstrate Si", 607,
         "Layer SiO2 10 mm: the unit of the thickness is not known; nearest: nm"},
        {"Ion B\nLayer SiO2\nSubstrate Si", 604, "Layer SiO2 needs a thickness and its unit"},
        {"Ion B\nLayer 10 nm\nSubstrate Si", 604, "Layer 10 nm: the material is missing"},
        {"Ion B\nSubstrate Si 0001", 607,
         "Substrate Si 0001: 0001 is not a lattice direction of this cubic crystal \\(100, 110, "
         "111, or any hkl of three digits\\)"},
        {"Ion B\nSubstrate Si 000", 607, "000 is not a lattice direction"},
        {"Ion B\nSubstrate SiO2 100", 607,
         "Substrate SiO2 100: SiO2 is amorphous: it has no "
         "orientation"},
        {"Ion B\nSubstrate Si0.8Ge0.3", 607, "the fractions of Si and Ge add up to 1.1, not 1"},
        {"Ion B\nSubstrate Sillicon", 607, "Substrate Sillicon: no such material; nearest: Si"},
        // Without a unit, "Energy" is the slip of ENERGY it always was.
        {"Ion B\nEnergy 5000\nSubstrate Si", 605,
         "\"Energy\" is not a keyword; did you mean "
         "ENERGY\\?"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(Load(c.text), zbxtest::ExitsWith(c.code), c.message) << c.text;
}

TEST_F(NamesLoadTest, SixteenLayersAreAStackAndSeventeenAreNot) {
    std::string stack = "Ion B Energy 1 keV ";
    for (int i = 0; i < 15; ++i) stack += i % 2 ? "Layer SiO2 2 nm " : "Layer a-Si 2 nm ";
    Load(stack + "Substrate Si 100");
    EXPECT_EQ(16, int(sim.Model.Layers.size()));
    EXPECT_EQ(300.0, sim.Model.Layers[15].XMin);
    zbxtest::ResetRunState(sim);
    EXPECT_EXIT(Load(stack + "Layer W 1 nm Substrate Si 100"), zbxtest::ExitsWith(505),
                "17 layers: a target has at most 16 layers");
}

// The library's entries against what they cite and what a crystal must be.
TEST(MaterialLibrary, CellsGiveTheCitedDensitiesAndTheRightNeighbours) {
    const std::vector<std::string> names = MaterialNames();
    ASSERT_GE(names.size(), 16u);
    struct Shell {
        int count;       // atoms in the first shell
        double distance; // in units of the cell edge a
    };
    // Nearest neighbours of an atom in the crystals of the library.
    const std::map<std::string, Shell> shells = {{"Si", {4, std::sqrt(3.0) / 4}},
                                                 {"Ge", {4, std::sqrt(3.0) / 4}},
                                                 {"C", {4, std::sqrt(3.0) / 4}},
                                                 {"GaAs", {4, std::sqrt(3.0) / 4}},
                                                 {"SiGe", {4, std::sqrt(3.0) / 4}},
                                                 {"Al", {12, 1 / std::sqrt(2.0)}},
                                                 {"Ni", {12, 1 / std::sqrt(2.0)}},
                                                 {"Cu", {12, 1 / std::sqrt(2.0)}},
                                                 {"W", {8, std::sqrt(3.0) / 2}},
                                                 {"Ti", {12, 1.0}},
                                                 {"Co", {12, 1.0}}};
    for (const std::string& name : names) {
        Material m;
        std::string error;
        ASSERT_TRUE(LoadMaterial(name, m, error)) << error;
        if (m.Density > 0.0) {
            EXPECT_NEAR(CellMassDensity(m) / m.Density, 1.0, 0.005) << name;
        }
        // Every atom of the cell, the centrings expanded; distances through the periodic cell.
        static const double kCentring[7][4][3] = {
            {},
            {{0, 0, 0}},
            {{0, 0, 0}, {.5, .5, .5}},
            {{0, 0, 0}, {0, .5, .5}},
            {{0, 0, 0}, {.5, 0, .5}},
            {{0, 0, 0}, {.5, .5, 0}},
            {{0, 0, 0}, {0, .5, .5}, {.5, 0, .5}, {.5, .5, 0}}};
        static const int kCount[7] = {0, 1, 2, 2, 2, 2, 4};
        std::vector<std::array<double, 3>> atoms;
        for (const MaterialSite& s : m.Sites)
            for (int c = 0; c < kCount[s.Type]; ++c)
                atoms.push_back({s.R[0] + kCentring[s.Type][c][0], s.R[1] + kCentring[s.Type][c][1],
                                 s.R[2] + kCentring[s.Type][c][2]});
        const double deg = std::acos(-1.0) / 180.0;
        const double a = m.Cell[0], b = m.Cell[1], c = m.Cell[2];
        const double cg = std::cos(m.Angles[2] * deg), sg = std::sin(m.Angles[2] * deg);
        auto cartesian = [&](double f0, double f1, double f2) {
            return std::array<double, 3>{a * f0 + b * cg * f1, b * sg * f1, c * f2};
        };
        std::vector<double> distances;
        for (const auto& p : atoms)
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        const auto d = cartesian(p[0] + i - atoms[0][0], p[1] + j - atoms[0][1],
                                                 p[2] + k - atoms[0][2]);
                        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        if (r > 1e-6) distances.push_back(r);
                    }
        std::sort(distances.begin(), distances.end());
        ASSERT_FALSE(distances.empty()) << name;
        if (m.Phase == "amorphous") {
            // A random cell keeps atoms apart: no two closer than 0.9 A.
            EXPECT_GT(distances[0], 0.9) << name;
            continue;
        }
        const auto shell = shells.find(name);
        ASSERT_NE(shell, shells.end()) << name << ": a crystal without its expected shell";
        // hcp: the six atoms of the next plane lie at sqrt(a²/3 + c²/4), nearer than a when
        // c/a is below the ideal 1.633.
        const double nearest = m.Lattice == "hexagonal"
                                   ? std::min(a, std::sqrt(a * a / 3 + c * c / 4))
                                   : shell->second.distance * a;
        EXPECT_NEAR(distances[0] / nearest, 1.0, 0.01) << name;
        // The first shell holds its count within 3 % of the nearest distance (hcp: c/a near
        // the ideal 1.633 keeps both halves of its shell of 12 together).
        const int count = int(std::count_if(distances.begin(), distances.end(),
                                            [&](double r) { return r < 1.03 * nearest; }));
        EXPECT_EQ(shell->second.count, count) << name;
        if (m.Lattice == "hexagonal") {
            EXPECT_NEAR(c / a, std::sqrt(8.0 / 3.0), 0.05) << name;
        }
    }
}

} // namespace
