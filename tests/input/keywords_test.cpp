/*
 * Runs LoadParameters on whole parameter files with a command line like the program's, and checks
 * the Simulation it fills, the output directory it makes and the codes it ends with. Load writes
 * the text to a file and passes its name as the only argument. The results stay in sim, so tests
 * that load several files call ResetRunState between them where earlier entries would matter. The
 * later tests ask for the electronic stopping scale of a species in a layer and look for the same
 * choice in Parameters.out.
 */
#include "input/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "input/initialize.h"
#include "run_state.h"
#include "stopping/calibration.h"
#include "structure/thermal.h"
#include "test_util.h"

namespace {
// The state is reset before and after each test, so nothing set by one test reaches the next.
class KeywordsTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    Simulation sim;
    zbxtest::WarningCheck warnings;
    void SetUp() override { zbxtest::ResetRunState(sim); }
    void TearDown() override { zbxtest::ResetRunState(sim); }

    void Load(const std::string& content, const char* name = "run.in") {
        zbxtest::WriteFile(name, content);
        // argv needs writable char pointers, hence the local array for the program name and the
        // const_cast for the file name. The list ends with a null pointer that the count of 2
        // leaves out.
        char program[] = "zorbex";
        char* argv[] = {program, const_cast<char*>(name), nullptr};
        LoadParameters(ParametersOf(sim), 2, argv);
    }
    // Splitting a dose adds simulations, so the zones are read back as the doses of consecutive
    // blocks.
    std::vector<double> ZoneDoses() {
        std::vector<double> doses;
        for (const auto& n : sim.Simulations) doses.push_back(n.Dose);
        return doses;
    }
};
} // namespace

TEST_F(KeywordsTest, AParameterFileThatIsADirectoryIsRefusedAndNothingIsCreated) {
    std::filesystem::create_directory("folder.in");
    char program[] = "zorbex";
    char name[] = "folder.in";
    char* argv[] = {program, name, nullptr};
    EXPECT_EXIT(LoadParameters(ParametersOf(sim), 2, argv), zbxtest::ExitsWith(300),
                "# Error: Input::ReadParameters, Can't open folder.in \\(it is a directory, not a "
                "parameter file\\)");
    // The child process works on the same file system, so a directory it had created before the
    // exit would be visible here.
    EXPECT_FALSE(std::filesystem::exists("Dfolder.in"));
}

TEST_F(KeywordsTest, MissingArgumentEndsWith300) {
    char program[] = "zorbex";
    char* argv[] = {program, nullptr};
    // A count of 1 means that only the program name was given.
    EXPECT_EXIT(LoadParameters(ParametersOf(sim), 1, argv), zbxtest::ExitsWith(300),
                "# Error, I do not known the name of input file.");
}

TEST_F(KeywordsTest, AFileWithoutKeywordsGivesTheDefaults) {
    Load("nothing but words\n");
    EXPECT_EQ(1, int(sim.Model.Layers.size()));
    EXPECT_EQ(1, int(sim.Simulations.size()));
    // Without any Atom entry the species are boron and silicon, in that order, so in the other
    // tests species 1 and 2 exist even when the text names none.
    ASSERT_EQ(2, int(sim.Model.Atoms.size()));
    EXPECT_STREQ("B", sim.Model.Atoms[0].GetSymbol());
    EXPECT_EQ(5, sim.Model.Atoms[0].Z);
    EXPECT_EQ(11.0, sim.Model.Atoms[0].W);
    EXPECT_STREQ("Si", sim.Model.Atoms[1].GetSymbol());
    EXPECT_EQ(28.086, sim.Model.Atoms[1].W);
    EXPECT_EQ(Vector(0, 1, 0), sim.Run.FLAT);
    EXPECT_EQ(300.0, sim.Simulations.front().Temperature);
    // The amplitude is not in the file: it is worked out while loading, and Therm Off leaves it at
    // 0.
    EXPECT_GT(sim.Model.Atoms[1].TAmp, 0.0); // thermal amplitudes at 300 K
    // The name is a "D" followed by the name of the parameter file.
    EXPECT_STREQ("Drun.in", sim.Output.Directory);
    struct stat s;
    EXPECT_EQ(0, stat("Drun.in/Parameters.out", &s));
    EXPECT_STREQ("Histo1D.", sim.Run.HSTFile); // the trailing blank removed
    // Unlike HSTFile, this text keeps the blank that the reader stores after each word.
    EXPECT_STREQ("Our ", sim.Run.Stopping);
}

TEST_F(KeywordsTest, KeywordsReachTheirFields) {
    Load("Atom Ga 31 69.72 240 Atom As 33 74.92 285 Projectiles 1 2 0 ENERGY 2e4 Tha 7 Phi 30 "
         "NumberOfImplants 50 Temperature 77 RS0 1.5 2.5 0.0 Verbose On Seed1 11 Seed2 22 "
         "WinA 3 ImplantationArea 9 Stopping[ BK ] HSTFile[ out ] LatticeParameter 5.65 5.65 5.65 "
         "XTal 1 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 Therm Off REInterval 10 MaxDepth 500");
    const SimulationBlock& b = sim.Simulations.front();
    // Species are numbered from 1 and stored as written. The 0 after them ends the list.
    EXPECT_EQ(1, b.Projectiles[0]);
    EXPECT_EQ(2, b.Projectiles[1]);
    EXPECT_EQ(2e4, b.ENERGY);
    EXPECT_EQ(7.0, b.Tha);
    EXPECT_EQ(50, b.NumberOfImplants);
    // Only 1.5 and 2.5 are given; the last one is repeated through the rest of the list, here up
    // to index 4.
    EXPECT_EQ(2.5, b.RS0[4]);
    EXPECT_EQ(1, sim.Run.Verbose);
    EXPECT_EQ(11, sim.Run.Seed1);
    EXPECT_EQ(3.0, sim.Run.WinA);
    EXPECT_EQ(9.0, sim.Run.ImplantationArea);
    EXPECT_EQ(0, sim.Run.Therm);
    EXPECT_EQ(0.0, sim.Model.Atoms[0].TAmp); // vibrations off
    EXPECT_EQ(10, sim.Run.REInterval);
    EXPECT_EQ(500.0, sim.Run.MaxDepth);
    EXPECT_STREQ("BK ", sim.Run.Stopping);
    EXPECT_STREQ("out", sim.Run.HSTFile);
    EXPECT_EQ(2, int(sim.Model.Layers.front().Basis.size()));
    EXPECT_EQ(5.65, sim.Model.Layers.front().LatticeParameter.x);
    // Temperature is a value of the simulation block, not of the run, so each simulation can have
    // its own.
    EXPECT_EQ(77.0, sim.Simulations.front().Temperature);
}

TEST_F(KeywordsTest, SecondAxisIsDerivedOrRequired) {
    // For this axis a second one is derived: (0,0,1) is at right angles to (1,1,0), since their
    // product is 0. For 0 0 1 none is derived, and the file has to give FLAT or the run ends with
    // 500.
    Load("ABC 1 1 0");
    EXPECT_EQ(Vector(0, 0, 1), sim.Run.FLAT);
    zbxtest::ResetRunState(sim);
    SetDefaults(sim);
    Load("ABC 0 0 1 FLAT 1 0 0");
    EXPECT_EQ(Vector(1, 0, 0), sim.Run.FLAT);
    zbxtest::ResetRunState(sim);
    SetDefaults(sim);
    EXPECT_EXIT(Load("ABC 0 0 1"), zbxtest::ExitsWith(500),
                "# Error: You must define de Y axe with FLAT token");
}

TEST_F(KeywordsTest, SpeciesLimitsAndChecks) {
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "Atom Si 14 28.086 519 ";
    // Ten species are the most that fit; the eleventh below ends the run.
    Load(ten);
    EXPECT_EQ(10, int(sim.Model.Atoms.size()));
    zbxtest::ResetRunState(sim);
    EXPECT_EXIT(Load(ten + "Atom B 5 11 519"), zbxtest::ExitsWith(404),
                "Maximum number of atoms reached. Please recompile.");
    // One Atom entry replaces both default species, so species 2 does not exist here.
    EXPECT_EXIT(Load("Atom B 5 11 519 Projectiles 1 2 0"), zbxtest::ExitsWith(504),
                "# Error: Projectiles, simulation 1: species 2 is not one of the 1 species");
    EXPECT_EXIT(Load("Atom B 5 11 519 XTal 3 6 0 0 0 15"), zbxtest::ExitsWith(505),
                "# Error: layer 1, basis site 1: species 3 is not one of the 1 species");
    // Here the default species apply, so species 2 is valid and the centring type is what fails.
    // Layers and sites are counted from 1 in the message.
    EXPECT_EXIT(Load("XTal 1 6 0 0 0 15 NextLayer XTal 2 9 0 0 0 15"), zbxtest::ExitsWith(505),
                "# Error: layer 2, basis site 1: centring type 9 outside 1..6");
    EXPECT_EXIT(Load("REInterval 0"), zbxtest::ExitsWith(504), "# Error: REInterval 0");
    // Species 10 does exist, as ten are defined, but it is still refused as a projectile.
    EXPECT_EXIT(Load(ten + "Projectiles 10 0"), zbxtest::ExitsWith(504),
                "species 10 cannot be a projectile");
}

TEST_F(KeywordsTest, OneAtomEntryAddsNoDefaultSpecies) {
    // The default species are added only when the file has no Atom entry at all; a single one is
    // not completed to two.
    Load("Atom P 15 30.97 0");
    EXPECT_EQ(1, int(sim.Model.Atoms.size()));
}

TEST_F(KeywordsTest, DoseSplittingExpandsIntoZones) {
    struct Case {
        const char* file;
        std::vector<double> doses;
        std::vector<int> flags;
    };
    // Zones are taken from the dose in turn and the last gets what is left: 1.11e15 gives 1e14,
    // then 1e15, and leaves 1e13. With 5e14 the second zone is only the remaining 4e14. Values of
    // DoseDistribution replace the automatic ones, so 2e14 leaves 8e14 of 1e15. The flag is 1
    // while another zone of the same dose follows and 0 on the last. A block with splitting off
    // stays whole.
    const Case cases[] = {
        {"DoseSplitting On Dose 1.11e15", {1e14, 1e15, 1e13}, {1, 1, 0}},
        {"DoseSplitting On Dose 5e14", {1e14, 4e14}, {1, 0}},
        {"DoseSplitting On Dose 1e15 DoseDistribution 2e14 0.0", {2e14, 8e14}, {1, 0}},
        {"DoseSplitting On Dose 1.11e15 NextSimulation Dose 1e13 DoseSplitting Off",
         {1e14, 1e15, 1e13, 1e13},
         {1, 1, 0, 0}},
        {"Dose 3e14", {3e14}, {0}},
    };
    for (const Case& c : cases) {
        Load(c.file);
        std::vector<double> doses = ZoneDoses();
        // An assertion and not an expectation, because the loop below indexes both lists and the
        // simulations with the same i.
        ASSERT_EQ(c.doses.size(), doses.size()) << c.file;
        for (size_t i = 0; i < doses.size(); ++i) {
            // The last zone is a result of subtractions, so a few units of rounding are allowed.
            EXPECT_DOUBLE_EQ(c.doses[i], doses[i]) << c.file << " zone " << i;
            EXPECT_EQ(c.flags[i], sim.Simulations[i].DoseSplitting) << c.file;
        }
        // Without this the next case would start with the zones of this one.
        zbxtest::ResetRunState(sim);
    }
    // The automatic doses chosen for earlier zones stay in the later zones' distribution.
    Load("DoseSplitting On Dose 1.11e15");
    const SimulationBlock& last = sim.Simulations.back();
    EXPECT_EQ(1e14, last.DoseDistribution[0]);
    EXPECT_EQ(1e15, last.DoseDistribution[1]);
}

TEST_F(KeywordsTest, ZoneDosesBeyondTheDoseEndWith501) {
    // The two zones add up to 5e15, more than the 4e15 to be split.
    EXPECT_EXIT(Load("DoseSplitting On Dose 4e15 DoseDistribution 3e15 2e15 0.0"),
                zbxtest::ExitsWith(501), "# Error: Dose distribution greater than specified Dose");
    // The first automatic zone is 1e14, which is already more than the whole dose.
    EXPECT_EXIT(Load("DoseSplitting On Dose 5e13"), zbxtest::ExitsWith(501),
                "Dose distribution greater");
}

TEST_F(KeywordsTest, ZonesThatCannotAllBeSimulatedAreRefused) {
    // Ten zones at most: a dose they cannot use up would be partly left out.
    EXPECT_EXIT(Load("DoseSplitting On Dose 1e25"), zbxtest::ExitsWith(501),
                "# Error: Dose 1e\\+25: 10 zones leave .* atoms/cm\\^2 unsimulated");
    // A zone of the file after the dose is used up would be dropped.
    EXPECT_EXIT(Load("DoseSplitting On Dose 1e14 DoseDistribution 1e14 1e14 0.0"),
                zbxtest::ExitsWith(501),
                "# Error: DoseDistribution: zone 2 \\(1e\\+14 atoms/cm\\^2\\) is never simulated");
    // Zones of the file that use up the dose exactly are fine.
    Load("DoseSplitting On Dose 5e14 DoseDistribution 1e14 1e14 1e14 1e14 1e14 0.0");
    // Five times 1e14 is the whole dose, so no further zone is added for a remainder.
    EXPECT_EQ(5, int(sim.Simulations.size()));
}

TEST_F(KeywordsTest, OutputDirectoryIsNamedAfterTheBaseName) {
    ASSERT_EQ(0, mkdir("runs", 0755));
    Load("", "runs/si_b.inp");
    // The folder is dropped and the extension kept, so the output goes to the working directory
    // and not next to the input.
    EXPECT_STREQ("Dsi_b.inp", sim.Output.Directory);
    struct stat s;
    EXPECT_EQ(0, stat("Dsi_b.inp/Parameters.out", &s));
    zbxtest::ResetRunState(sim);
    Load("", "runs/si_b.inp"); // an existing directory is fine
    zbxtest::ResetRunState(sim);
    // A file where the directory should be: reported, not ignored.
    zbxtest::WriteFile("Dblocked.in", "");
    EXPECT_EXIT(Load("", "blocked.in"), zbxtest::ExitsWith(301),
                "Dblocked.in exists and is not a directory");
}

TEST_F(KeywordsTest, TextTargetsHaveTheirSizes) {
    // The target has 80 bytes, one of them for the terminator. Eighty letters and the blank after
    // them make 81 characters.
    EXPECT_EXIT(Load("Stopping[ " + std::string(80, 'S') + " ]"), zbxtest::ExitsWith(603),
                "Stopping\\[: text longer than 79 characters");
    // The file must be there and whole (it is read before the run): an empty damage map.
    std::string map;
    // Writes one line for each of 100 x 21 x 21 = 44100 cells. The second and third index are
    // shifted to run from -10 to 10, and both values are zero.
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 21; ++j)
            for (int k = 0; k < 21; ++k)
                map += std::to_string(i) + " " + std::to_string(j - 10) + " " +
                       std::to_string(k - 10) + " 0 0\n";
    zbxtest::WriteFile(std::string(250, 'p'), map);
    Load("PreviousDamageFile[ " + std::string(250, 'p') + " ]"); // fits 300 bytes
    // The 250 letters and the blank stored after them.
    EXPECT_EQ(251u, std::strlen(sim.Run.PreviousDamageFile));
}

TEST_F(KeywordsTest, EveryShippedExampleLoads) {
    int examples = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".in") continue;
        // Kept in a variable because argv points into it until LoadParameters returns.
        std::string path = entry.path().string();
        char program[] = "zorbex";
        char* argv[] = {program, path.data(), nullptr};
        LoadParameters(ParametersOf(sim), 2, argv);
        EXPECT_GE(int(sim.Model.Atoms.size()), 2) << path;
        EXPECT_GE(int(sim.Model.Layers.front().Basis.size()), 2) << path;
        ++examples;
        zbxtest::ResetRunState(sim);
    }
    // The loop passes without a single check if it finds no .in file, so a minimum number is
    // required.
    EXPECT_GE(examples, 5);
}

// Which scale of the electronic stopping a species gets in a layer, and why: the user's value
// first, then the calibration of elemental silicon (known by composition), else none.
TEST_F(KeywordsTest, TheElectronicScaleOfEachSpeciesAndLayerAndItsSource) {
    // The order of the entries fixes the numbers used below: boron is 1, silicon 2 and gallium 3.
    const std::string atoms = "Atom B 5 11 519 Atom Si 14 28.086 519 Atom Ga 31 69.72 240 ";
    const std::string silicon = "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 ";
    const std::string gallium = "XTal 3 6 0 0 0 15 ";
    bool known = false;
    // The expected factor is asked for and not written as a number, so the cases stay valid when
    // the calibration changes. They show which source is chosen, not the value itself.
    const double boron = CalibratedScaleInSilicon(5, &known);
    ASSERT_TRUE(known) << "boron is calibrated in silicon";
    struct Case {
        std::string file;
        // The layer counts from 0 but the species from 1, as in the file. With "ElectronicScale
        // 1.1 0.8 0.0" species 2 gets 0.8. In "0 0.8 0.0" the first 0 already ends the list, so
        // species 2 has no value of its own and gets 1.0.
        int layer, species;
        double scale;
        const char* source;
    } cases[] = {
        {atoms + silicon, 0, 1, boron, "calibrated"},
        {atoms + silicon + "Calibration Off", 0, 1, 1.0, "none"},
        {atoms + gallium, 0, 1, 1.0, "none"},                               // not silicon
        {atoms + "XTal2 2 3 0.5 6 0 0 0 15 15", 0, 1, 1.0, "none"},         // a mixed site
        {atoms + "XTal2 2 0 0.9 6 0 0 0 15 15", 0, 1, boron, "calibrated"}, // vacancies only
        {atoms + silicon + "XMax 100 NextLayer XMin 100 " + gallium, 1, 1, 1.0, "none"},
        {atoms + silicon + "XMax 100 NextLayer XMin 100 " + gallium, 0, 1, boron, "calibrated"},
        {atoms + silicon + "ElectronicScale 1.2 0.0", 0, 1, 1.2, "explicit"},
        {atoms + gallium + "ElectronicScale 1.2 0.0 Calibration Off", 0, 1, 1.2, "explicit"},
        {atoms + silicon + "ElectronicScale 1.1 0.8 0.0", 0, 2, 0.8, "explicit"},
        {atoms + silicon + "ElectronicScale 0 0.8 0.0", 0, 2, 1.0, "none"}, // the list ends at 0
    };
    for (const Case& c : cases) {
        zbxtest::ResetRunState(sim);
        Load(c.file);
        // Starts as null, so a source that is not set fails the comparison instead of keeping the
        // one from the case before.
        const char* source = nullptr;
        EXPECT_DOUBLE_EQ(c.scale,
                         ElectronicScaleFor(sim.Model, sim.Run, c.layer, c.species, &source))
            << c.file;
        EXPECT_STREQ(c.source, source) << c.file;
    }
    // Both a negative scale and one of 11 are outside the accepted range.
    for (const char* bad : {"ElectronicScale -1 0.0", "ElectronicScale 11 0.0"})
        EXPECT_EXIT(Load(atoms + silicon + bad), zbxtest::ExitsWith(504), "ElectronicScale");
}

// Parameters.out ends with the model the run uses.
TEST_F(KeywordsTest, ParametersOutSaysWhichModelAndScalesAreUsed) {
    const std::string silicon = "Atom B 5 11 519 Atom Si 14 28.086 519 XTal 2 6 0 0 0 15 ";
    Load(silicon);
    std::string echo = zbxtest::ReadFile("Drun.in/Parameters.out");
    EXPECT_NE(std::string::npos, echo.find("Model: calibrated (Calibration On)\n")) << echo;
    // The factor of boron is left out here; the next check covers its source and the silicon entry
    // that follows it. Silicon gets no calibrated factor in its own layer, hence 1 and "none".
    EXPECT_NE(std::string::npos, echo.find("Electronic stopping scale, layer 1: B ")) << echo;
    EXPECT_NE(std::string::npos, echo.find(" (calibrated) Si 1 (none)\n")) << echo;
    zbxtest::ResetRunState(sim);
    // A scale given for species 1 still applies with the calibration off. The list is not repeated
    // to the end as RS0 is, so silicon stays at 1.
    Load(silicon + "Calibration Off ElectronicScale 1.5 0.0");
    // The second load has written the file anew, so it has to be read again.
    echo = zbxtest::ReadFile("Drun.in/Parameters.out");
    EXPECT_NE(std::string::npos, echo.find("Model: version 1.1 (Calibration Off)\n")) << echo;
    EXPECT_NE(std::string::npos, echo.find("layer 1: B 1.5 (explicit) Si 1 (none)\n")) << echo;
}
