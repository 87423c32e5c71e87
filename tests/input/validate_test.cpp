// The slips a user makes in a parameter file, each with the one line and the exit code it must
// give before any table is computed, and the legal but unlikely values that give a warning.
#include "input/validate.h"

#include <gtest/gtest.h>

#include <memory>

#include <regex>
#include <string>

#include "input/keywords.h"
#include "run_fixture.h"
#include "run_state.h"
#include "test_util.h"

namespace {
// Feeds small parameter files to LoadParameters and checks whether it ends the run, warns or stays
// silent. A table entry's extra text goes into a well-formed base file built by
// zbxtest::SiliconRun, and Load writes the result to disk and reads it as a command line would.
// Slips run in a child process, which must end with the expected code and error line. Legal but
// unlikely values and the shipped examples run in the test process itself, where stderr is
// captured. Those loads share one Simulation, so the run state is reset after each of them.
class ValidateTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    std::unique_ptr<Simulation> record = std::make_unique<Simulation>();
    // Bound to *record, so it must stay declared after record: members are initialised in the
    // order of their declaration.
    Simulation& sim = *record;
    zbxtest::WarningCheck warnings;
    void SetUp() override { zbxtest::ResetRunState(sim); }

    // Strict reading is the default: a word that resembles a keyword and carries a value then ends
    // the run with 605, while lenient turns the same word into a warning. For a slip the call does
    // not return, because the process ends inside LoadParameters.
    void Load(const std::string& content, bool lenient = false) {
        zbxtest::WriteFile("slip.in", content);
        char program[] = "zorbex";
        char name[] = "slip.in";
        // Shaped like the arguments of main: the count of 2 passed below leaves out the closing
        // null pointer. The words are local arrays because a string literal does not convert to
        // char*.
        char* argv[] = {program, name, nullptr};
        LoadParameters(ParametersOf(sim), 2, argv, true, lenient);
    }
};

struct Slip {
    const char* extra; // added to a well-formed file of B into <100> Si
    // The codes run from 300 to 606, beyond the eight bits of an exit status that a POSIX parent
    // sees: 604 passed to exit arrives as 604 - 512 = 92. Compare them through zbxtest::ExitsWith,
    // not as a raw status.
    int code;
    // It may match anywhere in the child's stderr, so it can be just a part of the line.
    // Parentheses, brackets, plus signs and question marks of the message need a double backslash.
    const char* message; // a regular expression of the error line
};
} // namespace

TEST_F(ValidateTest, SlipsEndTheRunWithOneLineNamingTheKeyword) {
    // The value 1e-320 is a subnormal double, still greater than 0, so it gets past a plain sign
    // check and must be stopped by a real lower limit: 1 atoms/cm^2 for the dose, 10 eV for
    // ThresholdEnergy, 0.5 for a mass. It does not print back as 1e-320, hence the loose number
    // pattern in its message. In the byte cases the digits after an escape are escaped too (\x37
    // is 7), because a hex escape swallows every hex digit that follows it.
    const Slip slips[] = {
        // Values that do not read.
        {"ENERGY 10keV", 604, "# Error: line 10: ENERGY needs a number, found \"10keV\""},
        // Words that resemble a keyword and carry a value of its kind: the value would be
        // skipped (Energy 5000 would run at the default 200 eV).
        {"Energy 10000", 605,
         "# Error: line 10: \"Energy\" is not a keyword; did you mean ENERGY\\? \\(its value "
         "would be skipped: write the keyword exactly, or read with --lenient\\)"},
        {"NumberOfImplant 50", 605,
         "\"NumberOfImplant\" is not a keyword; did you mean NumberOfImplants"},
        {"tha 7.0", 605, "\"tha\" is not a keyword; did you mean Tha\\?"},
        {"Tha: 7", 605, "\"Tha:\" is not a keyword; did you mean Tha\\?"},
        {"ENERGY=10000", 605, "\"ENERGY=10000\" is not a keyword; did you mean ENERGY\\?"},
        {"Nextlayer", 605, "\"Nextlayer\" is not a keyword; did you mean NextLayer\\?"},
        // Bytes that split or glue words unseen.
        {"ENERGY\xC2\xA0\x31\x30\x30\x30\x30", 606,
         "line 10 of slip.in holds a no-break space \\(U\\+00A0\\): \"ENERGY<U\\+00A0>10000\""},
        {"Tha\xA0\x37.0", 606, "holds a no-break space \\(the Latin-1 byte 0xA0\\)"},
        {"Tha 7\x01", 606, "holds a control byte \\(0x01\\): \"Tha 7<0x01>\""},
        {"Tha\xE2\x80\x89\x37", 606, "holds a thin space \\(U\\+2009\\)"},
        {"Tha = 7.0", 604, "# Error: line 10: Tha needs a number, found \"=\""},
        {"ShowHisto1D on", 602, "accepted words are On, Off, Yes, No, 1 or 0"},
        {"Atom B 5.7 11 519", 604,
         "Atom needs a whole atomic number after the symbol, found \"5.7\""},
        // Values the physics cannot take.
        {"Tha 95", 504, "# Error: Tha 95: the tilt must lie between -90 and 90 degrees"},
        {"Temperature -50", 504, "# Error: Temperature -50: the temperature must not be negative"},
        {"NumberOfImplants -5", 504, "# Error: NumberOfImplants -5: at least 1 ion"},
        {"NumberOfImplants 0", 504, "NumberOfImplants 0: at least 1 ion"},
        {"Dose 0", 504, "# Error: Dose 0: the dose must be greater than 0"},
        {"Dose 1e-320", 504, "below 1 atoms/cm\\^2 the weight of an ion vanishes"},
        {"ENERGY 0", 504, "# Error: ENERGY 0: the energy must be greater than 0 eV"},
        {"ENERGY -1e30", 504, "ENERGY -1e\\+30: the energy must be greater than 0 eV"},
        {"ENERGY 1e7", 504,
         "ENERGY 1e\\+07: a projectile atom would start at 1e\\+07 eV, beyond "
         "the nuclear tables \\(below 8.25404e\\+06 eV\\)"},
        {"WinA 0", 504, "# Error: WinA 0: must be greater than 0 A"},
        {"WinB -1", 504, "WinB -1: must be greater than 0"},
        {"ImplantationArea 0", 504, "ImplantationArea 0: must be greater than 0"},
        {"InteractionRadius -1e30", 504, "InteractionRadius -1e\\+30: must be greater than 0"},
        {"InteractionRadius 6", 504, "InteractionRadius 6: must be below 5 A"},
        {"GhiLimit 0", 504, "GhiLimit 0: must be greater than 0"},
        {"GhiLimit 1e30", 504,
         "GhiLimit 1e\\+30: the shortest free flight must be shorter than a "
         "cell edge \\(5.431 A\\)"},
        {"MaxDepth 0", 504, "MaxDepth 0: must be greater than 0"},
        {"ThresholdEnergy 0", 504, "ThresholdEnergy 0: must be greater than 0 eV"},
        {"ThresholdEnergy -3", 504, "ThresholdEnergy -3: must be greater than 0 eV"},
        {"ThresholdEnergy 1e-320", 504,
         "ThresholdEnergy [0-9.e-]*: must be at least 10 eV, the "
         "lowest energy of the nuclear tables"},
        {"ENERGY 7", 504,
         "ENERGY 7: a projectile atom would start at 7 eV, not above "
         "ThresholdEnergy \\(10 eV\\)"},
        {"ENERGY 1e-320", 504, "not above ThresholdEnergy"},
        {"Divergence -1", 504, "Divergence -1: the divergence must not be negative"},
        {"RareEvent 7", 504, "RareEvent 7: must lie in 0..6"},
        {"RareEvent 2147483647", 504, "RareEvent 2147483647: must lie in 0..6"},
        {"Seed1 31329", 504, "Seed1 31329: must lie in 0..31328"},
        {"Seed2 -1", 504, "Seed2 -1: must lie in 0..30081"},
        {"EnergySpread 3", 504, "EnergySpread 3: must be 0 \\(none\\), 1 \\(uniform\\) or 2"},
        {"DivType 5", 504, "DivType 5: must be 0"},
        {"RS0 -1 0.0", 504, "RS0 -1 \\(layer 1\\): the electron-gas radius must be greater than 0"},
        {"MaxIterationsPerImplant -1", 504, "MaxIterationsPerImplant -1: must not be negative"},
        {"AmorphizationDensity 0", 504, "AmorphizationDensity 0: must be greater than 0"},
        {"Miller 1 DIR -1 0 0", 504, "DIR -1 0 0: the beam points away from the wafer"},
        {"Miller 1 DIR 0 0 0", 504, "DIR 0 0 0: the beam direction is not a direction"},
        {"SpecificPotential 5 14 9", 504, "the screening code must be 0..6"},
        {"Atom C 6 1e-320 0", 504,
         "Atom, species 3 \\(\\[C\\], Z = 6\\): mass .* outside 0.5..500"},
        {"NextSimulation ENERGY -5", 504, "ENERGY -5, simulation 2: the energy must be greater"},
        // Frames, layers and zones that cannot be built.
        {"ABC 1 0 0 FLAT 2 0 0", 500, "ABC 1 0 0 and FLAT 2 0 0 are parallel"},
        {"ABC 0 0 0 FLAT 0 1 0", 500, "ABC 0 0 0: the wafer normal is not a direction"},
        {"Amorphous 3", 505, "layer 1, Amorphous 3: must be 0 \\(crystal\\)"},
        {"XTal 2 6 5 0 0 15", 505,
         "layer 1, basis site 3 at 5 0 0: positions are fractions of the "
         "cell edges"},
        {"XMin 100 XMax 50", 505, "layer 1, XMin 100 and XMax 50"},
        {"XTal2 2 2 0.5 6 0.5 0 0 -1e30 15", 505,
         "layer 1, basis site 3: displacement energy "
         "-1e\\+30 eV must not be negative"},
        {"NextLayer XTal 2 6 0 0 0 15", 505,
         "layers 1 \\(0 to 1e\\+09 A\\) and 2 \\(0 to "
         "1e\\+09 A\\) overlap"},
        {"XMax 50 NextLayer XMin 60 XTal 2 6 0 0 0 15", 505,
         "between layers 1 .* and 2 .* lies a gap"},
        {"DoseSplitting On Dose 1e14 DoseDistribution 1e14 1e14 0.0", 501,
         "DoseDistribution: zone 2 .* is never simulated"},
        {"DoseSplitting On Dose 1e25", 501, "Dose 1e\\+25: 10 zones leave"},
        {"LatticeParameter 519 519 519", 505,
         "layer 1, LatticeParameter 519 519 519: every cell edge must lie between 1 and 50 A"},
        {"LatticeParameter 5.431 1e9 5.431", 505, "every cell edge must lie between 1 and 50 A"},
        {"LatticeParameter 0.5431 0.5431 0.5431", 505, "lengths in A, not pm or nm"},
        // Files the run will write.
        {"HSTFile[ ../../x ]", 504,
         "# Error: HSTFile\\[ ../../x \\]: the base name of the profile files must be a plain "
         "file name"},
        {"HSTFile[ /tmp/x ]", 504, "HSTFile\\[ /tmp/x \\]: the base name"},
        // Files the run will read.
        {"SIMSFile[ nowhere.csv ]", 300, "SIMSFile\\[ nowhere.csv: it cannot be opened"},
        {"PreviousDamageFile[ nowhere.dat ]", 300, "PreviousDamageFile\\[ nowhere.dat: No such"},
    };
    // EXPECT_EXIT runs Load in a child process, so sim stays untouched here and needs no reset
    // between slips. The replacement anchors a message that opens with "# Error: ", which must
    // then be the very first output on stderr; the other messages may match further on.
    for (const Slip& s : slips)
        EXPECT_EXIT(Load(zbxtest::SiliconRun(s.extra)), zbxtest::ExitsWith(s.code),
                    std::regex_replace(s.message, std::regex("^# Error: "), "^# Error: "))
            << s.extra;
    // A NUL byte inside a number (it read as ENERGY 100, a separator).
    using namespace std::string_literals;
    // This case cannot sit in the table, since a const char* would end at the NUL. The s suffix
    // keeps all 13 characters: 10 of "ENERGY 100", the NUL and two zeros. The literal is split
    // after \0 because \000 in one piece is a single octal escape and would eat both zeros.
    EXPECT_EXIT(Load(zbxtest::SiliconRun("ENERGY 100\0"
                                         "00"s)),
                zbxtest::ExitsWith(606),
                "^# Error: line 10 of slip.in holds a NUL byte: \"ENERGY 100<NUL>00\"; words are "
                "separated by plain blanks");
}

TEST_F(ValidateTest, LegalButUnlikelyValuesWarn) {
    // The cases below provoke warnings on purpose, so the fixture's check is told before the first
    // Load.
    warnings.expected = true;
    struct Case {
        const char* extra;
        const char* warning;
    };
    // These values are odd but inside the hard limits, so the run goes on. A mass of 3.1 for P is
    // a tenth of the natural one yet lies within 0.5..500 and only warns, whereas 1e-320 ends the
    // run with 504.
    const Case cases[] = {
        // Words resembling a keyword with a value, read leniently (see the slips above).
        {"Energy 10000", "line 10: \"Energy\" is not a keyword; did you mean ENERGY\\?"},
        {"NumberOfImplant 50",
         "\"NumberOfImplant\" is not a keyword; did you mean NumberOfImplants"},
        {"tha 7.0", "\"tha\" is not a keyword; did you mean Tha\\?"},
        {"Tha: 7", "\"Tha:\" is not a keyword; did you mean Tha\\?"},
        {"ENERGY=10000", "\"ENERGY=10000\" is not a keyword; did you mean ENERGY\\?"},
        {"Nextlayer", "\"Nextlayer\" is not a keyword; did you mean NextLayer\\?"},
        // Without a value: a warning, lenient or not.
        {"ENERGY= high", "\"ENERGY=\" is not a keyword; did you mean ENERGY\\?"},
        {"Temperature 2500", "Temperature 2500 K: the target would have melted"},
        {"Dose 1e19", "Dose 1e\\+19 atoms/cm\\^2: beyond any implant"},
        {"Dose 1e5", "Dose 100000 atoms/cm\\^2: far below any implant"},
        {"Divergence 40", "Divergence 40 degrees: a beam diverges by a few degrees at most"},
        {"EnergySigma 100", "EnergySigma or EnergyPercentage is given but EnergySpread is 0"},
        {"GhiLimit 2", "GhiLimit 2 A: the shortest free flight is usually about 0.1 A"},
        {"XTal 2 1 0.5 0.5 0 15", "layer 1: basis sites 1 and 3 put two atoms at the same place"},
        // The damage model counts displacements with one energy for every layer.
        {"XTal 2 1 0.5 0.5 0.5 25", "layer 1: its sites' displacement energies \\(up to 25 eV\\) "
                                    "differ from the damage model's DisplacementEnergy 15 eV"},
        {"DoseDistribution 1e14 0.0", "DoseDistribution is given but DoseSplitting is Off"},
        {"Atom Ge 23 72.6 374",
         "species 3: the symbol Ge is given with Z = 23, the atomic number of V"},
        {"Atom P 15 3.1 0",
         "species 3 \\(\\[P\\], Z = 15\\): mass 3.1 amu is far from the natural 30.974"},
        {"EnergySpread 2 EnergySigma 4000",
         "the Gaussian energy spread \\(sigma 4000 eV\\) reaches "
         "ThresholdEnergy"},
    };
    for (const Case& c : cases) {
        // The capture must start before Load and be collected before the next case, as googletest
        // allows one stderr capture at a time. There is no child process here: a case that became
        // an error would end the whole test program.
        testing::internal::CaptureStderr();
        // Every case is read leniently but "ENERGY= high", whose word is no number, so strict
        // reading must warn as well rather than end with 605. The std::string makes this a
        // comparison of text, not of pointers; the literal has to follow any change to the table
        // entry.
        Load(zbxtest::SiliconRun(c.extra), std::string(c.extra) != "ENERGY= high");
        const std::string err = testing::internal::GetCapturedStderr();
        // The dot does not match a line break, so the expected text must stand on the same line as
        // its "# Warning: ".
        EXPECT_TRUE(std::regex_search(err, std::regex("# Warning: .*" + std::string(c.warning))))
            << c.extra << " gave: " << err;
        zbxtest::ResetRunState(sim);
    }
}

TEST_F(ValidateTest, ExamplesReadWithoutAWarning) {
    // Their description lines are ordinary English with numbers and words such as "dose",
    // "energy" and "amorphous": none may look like a slip.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/examples")) {
        // Other files in the folder are not parameter files to be read here.
        if (entry.path().extension() != ".in") continue;
        testing::internal::CaptureStderr();
        // Read strictly, so a description word taken for a misspelt keyword with a value would end
        // the test program. The text is loaded under the name slip.in, which is why the checks
        // below print the example's own path.
        Load(zbxtest::ReadFile(entry.path().string()));
        // Stricter than looking for warnings: any output on stderr fails the example.
        EXPECT_EQ("", testing::internal::GetCapturedStderr()) << entry.path();
        EXPECT_EQ(0, WarningCount()) << entry.path();
        // The folder is walked in no fixed order, so no example may depend on state left by the
        // one before.
        zbxtest::ResetRunState(sim);
    }
}
