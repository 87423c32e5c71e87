/*
 * Feeds small parameter texts to an Input reader and checks what it stores, counts, prints and
 * exits with. The fixture registers a keyword for each kind of value and points it at one of its
 * own members, so a test writes a text with Read and then looks at those members. Members keep
 * their values from one read to the next within a test, so a later check can depend on an earlier
 * read. Texts that end the run are read inside EXPECT_EXIT, which uses a child process: the exit
 * code and the error text come back, but the members of the test itself stay as they were.
 */
#include "input/input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/wait.h>

#include "input/near_miss.h"
#include "input/words.h"
#include "support/fatal.h"

#include "run_state.h"
#include "test_util.h"

namespace {
// A reader over a few targets of every kind, independent of the system's keyword table.
class ReaderTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the other members and destroyed after them.
    zbxtest::TempDir dir;
    // A test whose reads print warnings in this process sets expected to true first.
    zbxtest::WarningCheck warnings;
    std::vector<Atom> atoms;
    std::vector<LayerBlock> layers;
    LayerBlock current; // the NextLayer template
    std::vector<SimulationBlock> simulations;
    int integer = 7;
    double real = 1.5;
    Vector vector{1, 2, 3};
    int boolean = 0;
    int threeWay = 0; // a Boolean that also takes Compounds
    // Holds 15 characters and the terminator. A blank is stored after each word, so the blanks
    // count towards the 15.
    char text[16] = "old";
    // The nines show which entries a list has overwritten; the fours in integers serve the same
    // purpose.
    double repeat[5] = {9, 9, 9, 9, 9};
    double zero[5] = {9, 9, 9, 9, 9};
    int integers[10] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
    // Indexed by the two atomic numbers in the order given, each 0 to 99, so [14][5] and [5][14]
    // are separate entries.
    uint16_t table[100][100] = {};
    // The template of a simulation: Dose is written here, and each Next or the end of the file
    // adds its present state to simulations.
    SimulationBlock block;
    // Holds pointers to the members above, so it is declared after them and destroyed before them.
    Input input{"params.in"};

    void SetUp() override {
        input.Register("Int", ValueKind::Integer, &integer);
        input.Register("Real", ValueKind::Real, &real);
        input.Register("Vec", ValueKind::Vector, &vector);
        input.Register("Bool", ValueKind::Boolean, &boolean);
        // The last argument admits the third word. Bool is registered without it and must refuse
        // the same word.
        input.Register("Three", ValueKind::Boolean, &threeWay, nullptr, kCompoundsWord);
        // The bracket is part of the keyword. The size lets the reader refuse a text that is too
        // long: "abcdefgh ijklmnop" takes 18 characters with its blanks, more than the 15 that
        // fit.
        input.Register("Text[", ValueKind::Text, text, nullptr, sizeof(text));
        input.Register("Repeat", ValueKind::RepeatList, repeat);
        input.Register("Zero", ValueKind::ZeroList, zero);
        input.Register("Ints", ValueKind::IntegerList, integers);
        input.Register("Atom", ValueKind::Species, &atoms);
        // XTal and XTal2 share one target, so pure and mixed sites end up in one list in the order
        // of the file.
        input.Register("XTal", ValueKind::BasisSite, &current.Basis);
        input.Register("XTal2", ValueKind::BasisSiteFull, &current.Basis);
        // Only the first element is passed; the reader finds the entry from the two atomic
        // numbers, so they have to be checked against 0..99 before anything is stored.
        input.Register("Pair", ValueKind::PairEntry, &table[0][0]);
        input.Register("Layer", ValueKind::LayerBreak, &layers, &current);
        input.Register("Next", ValueKind::SimulationBreak, &simulations, &block);
        input.Register("Dose", ValueKind::Real, &block.Dose);
    }
    void TearDown() override { ClearLists(); }
    // The lists the reader filled (the last layer shares its basis with the template).
    void ClearLists() {
        for (auto& l : layers) l.Basis.clear();
        layers.clear();
        // Without a new template, sites left in it could reach the next read. The numbers, the
        // text and the arrays are not reset here and keep their last values.
        current = LayerBlock();
        simulations.clear();
        atoms.clear();
    }

    // Replaces the file and returns the number of keywords read: 1 for "Int 2.9", 0 for a text
    // without keywords. It clears no list, so a test that reads several times and looks at the
    // lists has to call ClearLists or allow for the earlier entries.
    int Read(const std::string& content) {
        zbxtest::WriteFile("params.in", content);
        return input.ReadParameters();
    }
};
} // namespace

TEST_F(ReaderTest, NumbersAreTruncatedOrStoredAsGiven) {
    struct Case {
        const char* text;
        int expected;
    };
    // Integers go through a floating-point number and are cut towards zero. So -2.9 gives -2,
    // where rounding down would give -3, and 1e3 is a valid way to write 1000.
    for (const Case& c :
         {Case{"Int 2.9", 2}, Case{"Int -2.9", -2}, Case{"Int 1e3", 1000}, Case{"Int +5", 5}}) {
        EXPECT_EQ(1, Read(c.text));
        EXPECT_EQ(c.expected, integer) << c.text;
        // Even a text without Layer or Next adds one layer and one simulation at its end.
        simulations.clear();
        layers.clear();
    }
    Read("Real 2.5e-3 Vec 4 5.5 -6");
    EXPECT_EQ(2.5e-3, real);
    EXPECT_EQ(Vector(4, 5.5, -6), vector);
}

TEST_F(ReaderTest, WordsAreKeywordsOnlyWhenEqualAndValuesAreNeverKeywords) {
    // "int" is another word (reported as a likely slip, read leniently); "Real" inside the
    // text is part of the value; "#" is just a word.
    warnings.expected = true;
    // Otherwise "int 4", a near keyword followed by a fitting value, would end the run with 605.
    input.Lenient = true;
    testing::internal::CaptureStderr();
    // The three are Real, Text[ and the last Int. The later 9 would hide a 4 stored by mistake, so
    // it is the count, along with the warning, that shows "int 4" was skipped.
    EXPECT_EQ(3, Read("free text # int 4 Real 3 Text[ Real Int ] Int 9 trailing words"));
    EXPECT_EQ("# Warning: line 1: \"int\" is not a keyword; did you mean Int?\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(9, integer);
    EXPECT_EQ(3.0, real);
    EXPECT_STREQ("Real Int ", text);
    // A file saved with a UTF-8 byte-order mark: its first keyword is read (it was skipped).
    EXPECT_EQ(2, Read("\xEF\xBB\xBFInt 5 Real 4"));
    EXPECT_EQ(5, integer);
    // A keyword given twice: the second value wins and both count.
    EXPECT_EQ(2, Read("Int 1 Int 2"));
    EXPECT_EQ(2, integer);
}

TEST_F(ReaderTest, BooleansAcceptSixWordsAndCompoundsWhereAsked) {
    // The target is first set to the opposite value, so a word that is ignored cannot pass.
    for (const char* on : {"On", "Yes", "1"}) {
        boolean = 0;
        Read(std::string("Bool ") + on);
        EXPECT_EQ(1, boolean) << on;
    }
    for (const char* off : {"Off", "No", "0"}) {
        boolean = 1;
        Read(std::string("Bool ") + off);
        EXPECT_EQ(0, boolean) << off;
    }
    // The words are compared with their case: "on" is refused though "On" is accepted.
    EXPECT_EXIT(
        Read("Bool on"), zbxtest::ExitsWith(602),
        "# Boolean error \\(Bool\\) in: params.in \\(line 1: \"on\"; the accepted words are "
        "On, Off, Yes, No, 1 or 0\\)");
    EXPECT_EXIT(Read("Bool 2"), zbxtest::ExitsWith(602),
                "# Boolean error \\(Bool\\) in: params.in");
    EXPECT_EXIT(Read("\nBool"), zbxtest::ExitsWith(602), "line 2: the end of the file");
    // Compounds is a third value only where the keyword takes it, and is written back as read.
    EXPECT_EXIT(Read("Bool Compounds"), zbxtest::ExitsWith(602),
                "the accepted words are On, Off, Yes, No, 1 or 0\\)");
    Read("Three Compounds");
    EXPECT_EQ(kCompounds, threeWay);
    Read("Three Off");
    EXPECT_EQ(0, threeWay);
    EXPECT_EXIT(Read("Three compounds"), zbxtest::ExitsWith(602),
                "the accepted words are On, Off, Yes, No, 1 or 0, or Compounds\\)");
    // Set directly, so the word in the echo has to come from the number. No text read before this
    // holds "Three =", so a match below must have been written by WriteParameters.
    threeWay = kCompounds;
    ASSERT_GT(input.WriteParameters(), 0);
    std::ifstream echoed("params.in");
    const std::string all((std::istreambuf_iterator<char>(echoed)), {});
    EXPECT_TRUE(std::regex_search(all, std::regex("Three = +Compounds"))) << all;
}

TEST_F(ReaderTest, TextKeepsOneBlankAfterEachWordAndClosesOnlyOnABracketWord) {
    Read("Text[ set term x11 ]");
    EXPECT_STREQ("set term x11 ", text);
    // A bracket at the end of "a]" or the start of "[b" is plain text. The word "]c" begins with
    // the closing bracket, so it ends the text and is not stored.
    Read("Text[ a] [b ]c");
    EXPECT_STREQ("a] [b ", text);
    // An empty text is a valid value and replaces the former one.
    Read("Text[ ]");
    EXPECT_STREQ("", text);
    EXPECT_EXIT(Read("Text[ never closed"), zbxtest::ExitsWith(600),
                "# Error: Input::ReadParameters, Incomplete string in params.in");
    // Blank lines after the last word do not close the text either.
    EXPECT_EXIT(Read("Text[ never closed \n\n  "), zbxtest::ExitsWith(600), "Incomplete string");
    EXPECT_EXIT(Read("Text["), zbxtest::ExitsWith(600), "Incomplete string");
    // Longer than the 16-byte target: refused, never written past it.
    EXPECT_EXIT(Read("Text[ abcdefgh ijklmnop ]"), zbxtest::ExitsWith(603),
                "Text\\[: text longer than 15 characters in params.in");
    EXPECT_EXIT(Read("Text[ " + std::string(300, 'w') + " ]"), zbxtest::ExitsWith(603),
                "a word of 300 characters");
}

// A zero ends a list and is not stored as an entry. What happens to the remaining entries depends
// on the kind: RepeatList copies the last value into them, ZeroList sets them to zero, and
// IntegerList leaves them alone.
TEST_F(ReaderTest, ListsFollowTheirFillingRules) {
    Read("Repeat 2 0.0");
    EXPECT_EQ((std::vector<double>{2, 2, 2, 2, 2}), std::vector<double>(repeat, repeat + 5));
    // A full list still needs its closing zero: five values, then 0.0.
    Read("Repeat 1 2 3 4 5 0.0");
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5}), std::vector<double>(repeat, repeat + 5));
    Read("Repeat 0.0"); // no last value to repeat: the list keeps its values
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5}), std::vector<double>(repeat, repeat + 5));
    Read("Zero 0.5 0.5 0.0");
    EXPECT_EQ((std::vector<double>{0.5, 0.5, 0, 0, 0}), std::vector<double>(zero, zero + 5));
    // The end is tested on the number as read, before it is cut to an integer. So 0.5 does not end
    // the list but is stored as 0, and the six entries after the 7 keep their 4.
    Read("Ints 5 15 0.5 7 0");
    EXPECT_EQ((std::vector<int>{5, 15, 0, 7, 4, 4, 4, 4, 4, 4}),
              std::vector<int>(integers, integers + 10));

    // After five values only the closing zero may follow, so the 6 is refused. The second line of
    // the message gives the size of the target.
    EXPECT_EXIT(Read("Repeat 1 2 3 4 5 6 0.0"), zbxtest::ExitsWith(601),
                "# Error: Input::ReadParameters, Repeat token must end with 0.0 \\(line 1: found "
                "\"6\"\\)\nMAXLAYER = 5");
    // A keyword does not end a list: Layer stands where a number or the zero is needed.
    EXPECT_EXIT(Read("Repeat 1.85\nLayer"), zbxtest::ExitsWith(601),
                "Repeat token must end with 0.0 \\(line 2: found \"Layer\"\\)\nMAXLAYER = 5");
    EXPECT_EXIT(Read("Ints 1 2 3 4 5 6 7 8 9 10 11 0"), zbxtest::ExitsWith(601),
                "Ints token must end with 0.0 \\(line 1: found \"11\"\\)\nN_ATOMS = 10");
    EXPECT_EXIT(Read("Zero 1 2"), zbxtest::ExitsWith(601),
                "\\(line 1: the file ends before the 0.0\\)\nMAXLAYER = 5");
}

TEST_F(ReaderTest, AValueThatDoesNotReadEndsTheRunNamingLineKeywordAndWord) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Real 10keV", "# Error: line 1: Real needs a number, found \"10keV\""},
        {"free text\nReal = 7.0", "# Error: line 2: Real needs a number, found \"=\""},
        {"Int x Real 5", "line 1: Int needs a number, found \"x\""},
        {"Int 5,0", "Int needs a number, found \"5,0\""},
        {"Real inf", "Real needs a number, found \"inf\""},
        {"Real 0x10", "Real needs a number, found \"0x10\""},
        {"Real 1e400", "Real needs a number, found \"1e400\""},
        {"\n\nReal", "line 3: Real needs a number, found the end of the file"},
        {"Vec 1 2\nReal", "line 2: Vec needs three numbers \\(x y z\\), found \"Real\""},
        {"Vec 5.431,5.431,5.431", "Vec needs three numbers \\(x y z\\), found \"5.431,5.431"},
        {"Atom B 5.7 11 519", "Atom needs a whole atomic number after the symbol, found \"5.7\""},
        {"Atom B five 11 519", "Atom needs a whole atomic number after the symbol, found \"five"},
        {"Atom B 5 11 warm", "Atom needs a symbol, an atomic number, .*, found \"warm\""},
        {"Atom", "Atom needs a symbol, .*, found the end of the file"},
        {"XTal 2 6 0 0 zero 15", "XTal needs species, .*, found \"zero\""},
        {"XTal2 1 2 half 6 0 0 0 15 15", "XTal2 needs two species, .*, found \"half\""},
        {"Pair 14 5 universal", "Pair needs two atomic numbers and a screening code"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(Read(c.text), zbxtest::ExitsWith(604), c.message) << c.text;
    // The same word list without a slip reads.
    EXPECT_EQ(3, Read("Real 10 Int 5 Vec 5.431 5.431 5.431"));
    EXPECT_EQ(10.0, real);
}

TEST_F(ReaderTest, SkippedWordsThatLookLikeKeywordsAreReportedWithTheirLine) {
    warnings.expected = true;
    struct Case {
        const char* text;
        const char* warning; // empty: no warning
    };
    // A near keyword is an error when something like its value follows. An "=" may stand between
    // them, "layer" needs no value, and "bool on" counts although "on" is not an accepted word.
    // Plain words such as "real numbers" or "dose is" have no such value and stay quiet.
    const Case cases[] = {
        {"real 10000", "line 1: \"real\" is not a keyword; did you mean Real?"},
        {"x\nRepaet 2 0.0", "line 2: \"Repaet\" is not a keyword; did you mean Repeat?"},
        {"Dos 1e14", "\"Dos\" is not a keyword; did you mean Dose?"},
        {"Real=5", "\"Real=5\" is not a keyword; did you mean Real?"},
        {"Int: 3", "\"Int:\" is not a keyword; did you mean Int?"},
        {"bool on", "\"bool\" is not a keyword; did you mean Bool?"},
        {"BOOL = Yes", "\"BOOL\" is not a keyword; did you mean Bool?"},
        {"text[ a ]", "\"text\\[\" is not a keyword; did you mean Text\\[?"},
        {"Text [ a ]", "\"Text\" is not a keyword; did you mean Text\\[?"},
        {"atom B 5 11 519", "\"atom\" is not a keyword; did you mean Atom?"},
        {"layer", "\"layer\" is not a keyword; did you mean Layer?"},
        {"Doses 1e14", "did you mean Dose?"},
        // Ordinary English and near words without a value stay quiet.
        {"the dose is high, real numbers only, an atom of boron", ""},
    };
    // Each with its value is an error (exit 605) unless read leniently: then a warning.
    for (const Case& c : cases) {
        // Each case with a warning is read twice: leniently in this process, where the warning is
        // captured, then strictly in a child process, where it has to end the run.
        input.Lenient = true;
        testing::internal::CaptureStderr();
        Read(c.text);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.warning[0] == '\0') {
            EXPECT_EQ("", err) << c.text;
            ClearLists();
            continue;
        }
        EXPECT_TRUE(std::regex_search(err, std::regex("^# Warning: .*" + std::string(c.warning))))
            << c.text << " gave: " << err;
        ClearLists();
        input.Lenient = false;
        // More text follows the question mark in the pattern below. Unescaped, it would only make
        // the letter before it optional, and the mark in the message would be left unmatched.
        const std::string escaped = std::regex_replace(c.warning, std::regex("\\?"), "\\?");
        EXPECT_EXIT(Read(c.text), zbxtest::ExitsWith(605),
                    "^# Error: .*" + escaped + " \\(its value would be skipped")
            << c.text;
    }
    // Near words without a value warn, lenient or not; several errors are each said.
    input.Lenient = false;
    testing::internal::CaptureStderr();
    // The "=" or ":" joined to the word sets these apart from "real numbers", which gives no
    // warning.
    Read("Real= high Int:");
    EXPECT_EQ("# Warning: line 1: \"Real=\" is not a keyword; did you mean Real?\n"
              "# Warning: line 1: \"Int:\" is not a keyword; did you mean Int?\n",
              testing::internal::GetCapturedStderr());
    // A text keyword without its bracket ("Stopping None" for "Stopping[ None ]") warns: its
    // value cannot be told from a line of prose, so the reading goes on.
    testing::internal::CaptureStderr();
    Read("Text None");
    EXPECT_EQ("# Warning: line 1: \"Text\" is not a keyword; did you mean Text[?\n",
              testing::internal::GetCapturedStderr());
    // None of the reads above stored a text, so the initial value is still there.
    EXPECT_STREQ("old", text);
    // The reader has to go on after the first error, since both lines are expected before the
    // exit.
    EXPECT_EXIT(Read("real 1\nInt=2\n"), zbxtest::ExitsWith(605),
                "^# Error: line 1: \"real\" is not a keyword; did you mean Real\\? .*\n"
                "# Error: line 2: \"Int=2\" is not a keyword; did you mean Int\\? .*\n$");
}

TEST_F(ReaderTest, FilesThatAreNoParameterTextAreRefused) {
    using namespace std::string_literals;
    struct Case {
        std::string content;
        int code;
        const char* message;
    };
    std::string utf16 = "\xFF\xFE";
    // Puts a zero byte after each character, the low-byte-first form that the mark FF FE
    // announces. The loop for unmarked puts the zero first.
    for (char c : std::string("Int 5\n")) utf16 += std::string{c, '\0'};
    std::string unmarked; // UTF-16 without a byte-order mark
    for (char c : std::string("Real 2.5 Int 3\n")) unmarked += std::string{'\0', c};
    // Some literals are split because an escape takes in the digits after it: "\0" and "5" in one
    // literal would be the single octal escape \05. Code 300 refuses the file as a whole, 606
    // names a byte or character in one line. A byte-order mark is refused inside a word but
    // accepted at the start of the file.
    const Case cases[] = {
        {utf16, 300, "params.in is not a text file \\(it holds NUL bytes: UTF-16 or binary\\)"},
        {unmarked, 300, "is not a text file"},
        {"Int 5\nReal 2\0"
         "5\n"s,
         606, "line 2 of params.in holds a NUL byte: \"Real 2<NUL>5\""},
        {"Int\x1b[31m 5", 606, "line 1 of params.in holds a control byte \\(0x1B\\)"},
        {"Int\xE3\x80\x80"
         "5",
         606, "an ideographic space \\(U\\+3000\\): \"Int<U\\+3000>5\""},
        {"Int 5 Real\xEF\xBB\xBF"
         "2",
         606, "a zero-width no-break space \\(U\\+FEFF\\)"},
        {std::string(kMaxParameterFileBytes + 1, ' '), 300, "holds more than 1024 KiB"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(Read(c.content), zbxtest::ExitsWith(c.code), c.message)
            << c.content.substr(0, 20);
    // Accented letters of a description (UTF-8 or Latin-1) and a leading byte-order mark read.
    EXPECT_EQ(1, Read("\xEF\xBB\xBFR\xC3\xA9sum\xE9 Int 4"));
    EXPECT_EQ(4, integer);
    // Not a regular file: a directory, a device.
    for (const char* path : {".", "/dev/zero"}) {
        input.SetFileName(path);
        EXPECT_EXIT(input.ReadParameters(), zbxtest::ExitsWith(300),
                    std::string("Can't open ") + path +
                        " \\((it is a directory|it is not a "
                        "regular file)");
    }
}

TEST(NearMissDistance, CountsEditsIgnoringCase) {
    EXPECT_EQ(0, EditDistance("Energy", "ENERGY"));
    EXPECT_EQ(1, EditDistance("NumberOfImplant", "NumberOfImplants"));
    EXPECT_EQ(1, EditDistance("Temperatrue", "Temperature")); // a swap is one edit
    // Two letters are absent, the "e" after "Temp" and the "u" after "t", and each counts as one
    // edit.
    EXPECT_EQ(2, EditDistance("Tempratre", "Temperature"));
    EXPECT_EQ(3, EditDistance("abc", ""));
}

TEST_F(ReaderTest, SpeciesBasisSitesAndPairEntries) {
    // XTal gives species, type, position and energy. XTal2 gives two species, the fraction of the
    // first, the type, the position and two energies.
    Read("Atom Ga 31 69.72 240 Atom As 33 74.92 285 "
         "XTal 1 6 0 0 0 12.5 XTal2 1 2 0.25 2 0.5 0.5 0.5 10 20 "
         "Pair 14 5 3 Pair 5 14 0");
    ASSERT_EQ(2, int(atoms.size()));
    EXPECT_STREQ("As", atoms[1].GetSymbol());
    EXPECT_EQ(74.92, atoms[1].W);
    std::vector<BasisSite>& basis = layers.front().Basis;
    ASSERT_EQ(2, int(basis.size()));
    const BasisSite& pure = basis[0];
    EXPECT_EQ(1, pure.SpeciesA);
    // A pure site is stored like a mixed one: the same species twice, a fraction of 1 and the same
    // energy twice.
    EXPECT_EQ(1, pure.SpeciesB);
    EXPECT_EQ(1.0, pure.FractionA);
    EXPECT_EQ(6, pure.Type);
    EXPECT_EQ(12.5, pure.EnergyA);
    EXPECT_EQ(12.5, pure.EnergyB);
    const BasisSite& mixed = basis[1];
    EXPECT_EQ(2, mixed.SpeciesB);
    EXPECT_EQ(0.25, mixed.FractionA);
    EXPECT_EQ(Vector(0.5, 0.5, 0.5), mixed.R);
    EXPECT_EQ(20.0, mixed.EnergyB);
    EXPECT_EQ(3, table[14][5]);
    // The entry for 14 5 is not mirrored, so the 3 stored there leaves this one at 0.
    EXPECT_EQ(0, table[5][14]);

    EXPECT_EXIT(Read("Pair 100 5 1"), zbxtest::ExitsWith(504),
                "# Error: Pair 100 5 1: atomic numbers must lie in 0..99");
    // The test has to come before the value is stored: -1 would turn into 65535 in a uint16_t.
    EXPECT_EXIT(Read("Pair 5 14 -1"), zbxtest::ExitsWith(504), "screening code must be 0..6");
    EXPECT_EXIT(Read("Pair 5 14 7"), zbxtest::ExitsWith(504), "screening code must be 0..6");
    // It is species 3 because the child process inherits the two atoms of the first read.
    EXPECT_EXIT(Read("Atom si 14 28 519"), zbxtest::ExitsWith(504),
                "# Error: Atom, species 3 .*upper-case");
    // A valid number, hence 504 and not 604, but too large for an int.
    EXPECT_EXIT(Read("Int 3e12"), zbxtest::ExitsWith(504), "Int: 3e\\+12 is not an integer");
}

TEST_F(ReaderTest, BreaksCloseBlocksAndValuesCarryOver) {
    Read("Dose 1e14 XTal 1 6 0 0 0 15 Layer XTal 2 1 0 0 0 15 Next Dose 2e15 Next Layer");
    ASSERT_EQ(3, int(layers.size())); // two breaks and the end of the file
    EXPECT_EQ(1, int(layers[0].Basis.size()));
    EXPECT_EQ(1, int(layers[1].Basis.size()));
    // Layer 2 holds only its own site. Sites are not carried over a break, while Dose is.
    EXPECT_EQ(2, layers[1].Basis.front().SpeciesA);
    EXPECT_EQ(0, int(layers[2].Basis.size())); // ends with the layer break
    ASSERT_EQ(3, int(simulations.size()));
    EXPECT_EQ(1e14, simulations[0].Dose);
    EXPECT_EQ(2e15, simulations[1].Dose);
    EXPECT_EQ(2e15, simulations[2].Dose); // carried over
}

TEST_F(ReaderTest, EmptyFileStillYieldsOneLayerAndOneSimulation) {
    EXPECT_EQ(0, Read(""));
    EXPECT_EQ(1, int(layers.size()));
    EXPECT_EQ(1, int(simulations.size()));
    EXPECT_EQ(0, Read("no keyword here at all"));
}

TEST_F(ReaderTest, MissingFileEndsWith300) {
    input.SetFileName("absent.in");
    EXPECT_EXIT(input.ReadParameters(), zbxtest::ExitsWith(300),
                "# Error: Input::ReadParameters, Can't open absent.in");
}

TEST_F(ReaderTest, HostileInputNeverRunsPastABuffer) {
    // Long words, garbage bytes, unterminated values, and a file that ends inside every value
    // kind: each either reads or ends with a documented code; the sanitized build checks that
    // nothing is written out of bounds.
    std::string garbage;
    // 131 is odd, so the formula runs through all 256 byte values, NUL and newline included,
    // before it repeats; 4096 bytes hold 16 such rounds.
    for (int i = 0; i < 4096; ++i) garbage += char((i * 131 + 7) % 256);
    const std::string inputs[] = {
        std::string(100000, 'x'),
        "Int " + std::string(5000, '9'),
        garbage,
        "Atom " + std::string(1000, 'Q') + " 14 28 519",
        "Vec 1 2",
        "Atom Si 14",
        "XTal 1 6 0 0",
        "XTal2 1 2 0.5",
        "Pair 1 2",
        "Int",
        "Real",
        "Ints 1 2",
        "Bool",
        "Repeat",
        "Text[ a",
        "Next",
        "Layer",
    };
    for (const std::string& content : inputs) {
        zbxtest::WriteFile("params.in", content);
        auto documented = [](int status) {
            // A child killed by a signal, as after an invalid memory access, has not exited and
            // fails here.
            if (!WIFEXITED(status)) return false;
            // An exit status keeps only the low 8 bits, so 300 arrives as 44 and 604 as 92; the
            // codes are masked in the same way before they are compared.
            for (int code : {0, 300, 504, 600, 601, 602, 603, 604, 605, 606})
                if (WEXITSTATUS(status) == (code & 0xFF)) return true;
            return false;
        };
        // EXPECT_EXIT fails when its statement returns. An input that reads without an error
        // therefore ends with FatalExit(0), and 0 is among the accepted codes.
        EXPECT_EXIT(
            {
                input.ReadParameters();
                FatalExit(0);
            },
            documented, "")
            << content.substr(0, 40);
    }
}
