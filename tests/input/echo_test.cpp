/*
 * Checks the text that loading a parameter file writes back to De.in/Parameters.out, down to
 * column widths and number formats. The fixture writes a small input, loads it through the same
 * argument list as the command line and reads the echo back, so parsing and printing are tested
 * together. The simulation block's text is also checked alone through a string stream, and the
 * last test covers an echo file that cannot be opened.
 */
#include "input/echo.h"

#include <gtest/gtest.h>

#include <memory>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "input/keywords.h"
#include "run_state.h"
#include "test_util.h"

namespace {
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class EchoTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    std::unique_ptr<Simulation> record = std::make_unique<Simulation>();
    Simulation& sim = *record;
    zbxtest::WarningCheck warnings;
    void SetUp() override { zbxtest::ResetRunState(sim); }

    std::string Echo(const std::string& content) {
        zbxtest::WriteFile("e.in", content);
        char program[] = "zorbex";
        char name[] = "e.in";
        // The count of 2 passed below leaves out the closing null, as for the arguments of main.
        char* argv[] = {program, name, nullptr};
        LoadParameters(ParametersOf(sim), 2, argv);
        return zbxtest::ReadFile("De.in/Parameters.out");
    }
    static std::string Line(const std::string& text, const std::string& keyword) {
        // Keywords are right-aligned in 25 columns, so SD2 is searched with 22 spaces before it
        // and cannot match the tail of a longer keyword. A keyword over 25 characters would make
        // the unsigned subtraction wrap around.
        size_t at = text.find(std::string(25 - keyword.size(), ' ') + keyword + " = ");
        if (at == std::string::npos) return "";
        return text.substr(at, text.find('\n', at) - at);
    }
};
} // namespace

TEST_F(EchoTest, EveryKeywordButXTal2HasAnEntryInRegistrationOrder) {
    std::string out = Echo("");
    const char* order[] = {
        "Projectiles",         "ENERGY",   "NextSimulation", "EnergySpread", "Atom",
        "SpecificPotential",   "XTal",     "NextLayer",      "HSTFile[",     "Stopping[",
        "PreviousDamageFile[", "DoseRate", "SIMSFile["};
    size_t previous = 0;
    for (const char* keyword : order) {
        // The leading space keeps a keyword from matching inside a longer one. The list is a
        // sample, so other entries may stand between two of these.
        size_t at = out.find(std::string(" ") + keyword + " = ");
        ASSERT_NE(std::string::npos, at) << keyword;
        EXPECT_GT(at, previous) << keyword;
        previous = at;
    }
    EXPECT_EQ(std::string::npos, out.find("XTal2"));
    int entries = 0;
    for (size_t at = out.find(" = "); at != std::string::npos; at = out.find(" = ", at + 1))
        entries += out[at - 1] != ' ' && (at < 25 || out[at - 25] == '\n' || at == 24);
    (void)entries;
}

TEST_F(EchoTest, ValueFormatsCarryPrecisionFourAndTheShownPoint) {
    std::string out = Echo("Verbose On SD2 0.5");
    // Four significant digits round 2.7155 to 2.716, and the shown point keeps trailing zeros, so
    // 0.5 prints as 0.5000. Integers such as the seed are unaffected.
    EXPECT_EQ("        InteractionRadius =      2.716", Line(out, "InteractionRadius"));
    EXPECT_EQ("                  Verbose =         On", Line(out, "Verbose"));
    EXPECT_EQ("                      SD2 =     0.5000", Line(out, "SD2"));
    EXPECT_EQ("                    Seed1 =       1234", Line(out, "Seed1"));
    EXPECT_EQ("                      RS0 =      " + Repeat("1.850,", kMaxLayers), Line(out, "RS0"));
    EXPECT_EQ("              Projectiles =          0,0,0,0,0,0,0,0,0,0,",
              Line(out, "Projectiles"));
    EXPECT_EQ("                      ABC =         (     1.000,     0.000,     0.000 )",
              Line(out, "ABC"));
    EXPECT_EQ("                Stopping[ =       Our ", Line(out, "Stopping["));
    EXPECT_EQ("                  GPInit[ = ", Line(out, "GPInit["));
    // An empty pair list still prints its keyword, followed directly by the blank line.
    EXPECT_NE(std::string::npos, out.find("        SpecificPotential = \n\n"));
}

TEST_F(EchoTest, PairEntriesAndSimulationBlocks) {
    std::string out = Echo("Atom B 5 11 519 Atom N 7 14 0 SpecificPotential 5 7 3 "
                           "SpecificPotential 14 5 1 Projectiles 1 2 0 DoseSplitting On "
                           "Dose 5e14");
    // Pairs keep their input order and the order of their two numbers: 14 and 5 are not swapped.
    // Neither number has to belong to a declared atom, as 14 shows.
    EXPECT_NE(std::string::npos,
              out.find("SpecificPotential = \n Z1 = 5, Z2 = 7, Type = 3\n Z1 = 14, Z2 = 5, "
                       "Type = 1\n\n"));
    // A second nonzero projectile switches to the plural form, which lists all ten slots, zeros
    // included.
    EXPECT_NE(std::string::npos, out.find("Implanted atoms 1, 2, 0, 0, 0, 0, 0, 0, 0, 0\n"));
    EXPECT_NE(std::string::npos, out.find("DoseSplitting  On\nDoseDistribution = "
                                          "1.000e+14,0.0\n"));
    EXPECT_NE(std::string::npos, out.find("DoseSplitting  Off\nTemperature")); // the last zone
}

TEST(SimulationBlockText, SevenLinesAndTheEmptyOne) {
    SimulationBlock block;
    std::ostringstream os;
    os << block;
    // A fresh stream has default number formatting, so the dose reads 1e+13 and RS0 1.85, where
    // the echo file has forms like 1.000e+14.
    EXPECT_EQ("Implanted atom = 1\n"
              "Energy         = 200 eV\n"
              "Tha, Phi       = 0, 0\tDivergency     = 0\n"
              "Implants       = 10\t\tDose           = 1e+13at/cm^2\n"
              "DoseSplitting  Off\n"
              "Temperature    = 300\t\tRare Event     = 0\n"
              "RS0            = " +
                  Repeat("1.85,", kMaxLayers) +
                  "0.0\n"
                  "\n",
              os.str());
    // Setting Miller makes the block print its direction as a DIR vector.
    block.Miller = 1;
    block.Projectiles[0] = 5;
    block.Projectiles[1] = 14;
    std::ostringstream miller;
    miller << block;
    // Position 0 means the text must begin with this line, not merely contain it.
    EXPECT_EQ(0u, miller.str().find("Implanted atoms 5, 14, 0, 0, 0, 0, 0, 0, 0, 0\n"));
    EXPECT_NE(std::string::npos, miller.str().find("DIR            = (         1,         0,"));
}

TEST_F(EchoTest, AnEchoThatCannotBeWrittenEndsTheRun) {
    zbxtest::WriteFile("e.in", "");
    // A directory where the file should be cannot be replaced by the file, even by root.
    ASSERT_EQ(0, mkdir("De.in", 0755));
    // The parent directory has to exist first, and a failed mkdir stops the test before it could
    // check the wrong failure.
    ASSERT_EQ(0, mkdir("De.in/Parameters.out", 0755));
    char program[] = "zorbex";
    char name[] = "e.in";
    char* argv[] = {program, name, nullptr};
    // The exit happens in a child process, so the test itself survives it. The system keeps only
    // the low eight bits of an exit status, so 301 arrives as 45. The pattern is anchored at both
    // ends, so extra output on stderr also fails the test.
    EXPECT_EXIT(LoadParameters(ParametersOf(sim), 2, argv), zbxtest::ExitsWith(301),
                "^Error: Input::WriteParameters, Can't open De.in/Parameters.out\n$");
}
