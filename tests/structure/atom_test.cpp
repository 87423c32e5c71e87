/*
 * Checks that an Atom keeps the same limits by both routes: the constructor aborts on bad
 * arguments, while stream input accepts them and leaves rejection to SpeciesProblem and
 * RequireValidSpecies.
 */
#include "structure/atom.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_util.h"

TEST(Atom, SymbolKeepsAtMostTwoCharacters) {
    struct Case {
        const char* text;
        const char* stored;
    };
    for (const Case& c : {Case{"Si", "Si"}, Case{"C", "C"}, Case{"Silicon", "Si"}}) {
        Atom atom(c.text, 12.0, 6, 0.0);
        EXPECT_STREQ(c.stored, atom.GetSymbol());
    }
}

// Z = 1 and Z = 102 are the two ends of the accepted range; TAmp is no argument and starts at 0.
TEST(Atom, ConstructorAcceptsTheWholeRange) {
    Atom light("H", 1e-3, 1, 0.0);
    Atom heavy("No", 259.0, 102, 100.0);
    EXPECT_EQ(1, light.Z);
    EXPECT_EQ(102, heavy.Z);
    EXPECT_EQ(0.0, heavy.TAmp);
    EXPECT_EQ(100.0, heavy.TDebye);
}

TEST(AtomDeathTest, ConstructorChecksAreInternalErrors) {
    // Mass and symbol pass here, so 103 alone trips the check; the next call has a valid Z and
    // fails on its lower-case first letter.
    EXPECT_DEATH(Atom("Xx", 1.0, 103, 0.0), "WC > 0.0 && ZC > 0 && ZC < 103");
    EXPECT_DEATH(Atom("xx", 1.0, 5, 0.0), "TC\\[0\\] >= 'A'");
}

TEST(Atom, DefaultIsHydrogen) {
    Atom atom;
    EXPECT_STREQ("H", atom.GetSymbol());
    EXPECT_EQ(1, atom.Z);
    EXPECT_EQ(1.0, atom.W);
    EXPECT_EQ(0.0, atom.TDebye);
}

TEST(Atom, TextOutputAndInput) {
    Atom si("Si", 28.086, 14, 519.0);
    si.TAmp = 0.075;
    std::ostringstream os;
    os << si;
    EXPECT_EQ("[Si]\tW =    28.086 amu, Z =  14, TDebye =   519 K, TAmp =      0.075 A\n",
              os.str());

    // Input gives Z before the mass, the reverse of the constructor's order, and the symbol is cut
    // to "Bo".
    std::istringstream in("Boron 5 11.0 519 Next");
    Atom read;
    in >> read;
    EXPECT_STREQ("Bo", read.GetSymbol());
    EXPECT_EQ(5, read.Z);
    EXPECT_EQ(11.0, read.W);
    EXPECT_EQ(519.0, read.TDebye);
}

TEST(AtomDeathTest, InvalidSpeciesFromInputEndWithOneLineAndExit504) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // Each row breaks one field only, so the reason matched identifies the check that fired.
    const Case cases[] = {
        {"si 14 28.086 519", "upper-case"},
        {"Si 0 28.086 519", "atomic number"},
        {"Si 103 28.086 519", "atomic number"},
        {"Si 14 0 519", "mass"},
        {"Si 14 -1 519", "mass"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        Atom atom;
        in >> atom;
        EXPECT_NE(nullptr, SpeciesProblem(atom)) << c.text;
        // The exit happens in a child process, so the loop goes on to the next row.
        EXPECT_EXIT(RequireValidSpecies(atom, 3), zbxtest::ExitsWith(504),
                    std::string("# Error: Atom, species 3 .*") + c.reason)
            << c.text;
    }
    Atom fine("Si", 28.086, 14, 519.0);
    EXPECT_EQ(nullptr, SpeciesProblem(fine));
}
