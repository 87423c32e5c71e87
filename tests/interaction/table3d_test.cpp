/*
 * Follows the nuclear scattering table of a species pair through its life: computed on the first
 * lookup, written as text (.dat), converted to binary (.lit) by LoadAll, and read back from there.
 * The tests damage, shorten or outdate these files and check that the values looked up stay right
 * and that the messages name the cause. Computing a table is slow, so the fixture keeps one good
 * text table in a directory shared by the suite and copies it into the working directory of each
 * test. A pair has to be prepared before Lookup is called, and Release drops the tables in memory
 * so that the next access goes back to the files.
 */
#include "interaction/scattering.h"
#include "interaction/ssf.h"
#include "interaction/table3d.h"

#include <gtest/gtest.h>

#include <memory>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "run/simulation.h"
#include "run_state.h"
#include "structure/atom.h"
#include "support/cache_stamp.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
// One generated B-on-Si table shared by the suite (generating takes about a second).
class TableFilesTest : public ::testing::Test {
protected:
    // Shared by the tests of the suite and outlives them, unlike dir, which belongs to a single
    // test.
    static inline std::string cache;
    zbxtest::TempDir dir;
    std::vector<Atom> atoms;
    TBL tbl;

    static void SetUpTestSuite() {
        // The process id keeps test programs that run at the same time from sharing or deleting
        // each other's table.
        cache = fs::temp_directory_path() / ("zbxtables." + std::to_string(getpid()));
        fs::create_directories(cache);
    }
    static void TearDownTestSuite() { fs::remove_all(cache); }

    void SetUp() override {
        atoms.push_back(Atom("B", 11.0, 5, 519.0));
        atoms.push_back(Atom("Si", 28.086, 14, 519.0));
        tbl.SetSpecies(atoms);
        setenv("TABLES3DDIR", "tables/", 1);
        fs::create_directories("tables");
        // Copies the text form alone, so a test starts without a .lit file and sees LoadAll make
        // it. On the first run there is nothing to copy, and NeedText or the first test fills the
        // cache.
        if (fs::exists(fs::path(cache) / "Zel0514.dat"))
            fs::copy_file(fs::path(cache) / "Zel0514.dat", "tables/Zel0514.dat");
    }
    void TearDown() override {
        tbl.Release();
        unsetenv("TABLES3DDIR");
        atoms.clear();
    }
    // A table set of the run's species, empty.
    std::unique_ptr<TBL> Fresh() {
        // Takes the species as they stand in atoms at the time of the call, which is how a test
        // passes a changed mass to a new table set.
        auto t = std::make_unique<TBL>();
        t->SetSpecies(atoms);
        return t;
    }
    // The B-on-Si lookup, its table prepared first (loaded or computed).
    static TableLookup Look(TBL& t, double E, double p) {
        // Species are numbered from 1 here, while tbl.table is indexed from 0: the pair (1, 2) is
        // table[0][1]. Prepare comes first because it is what loads or computes the pair's table.
        t.Prepare(1, 2);
        return t.Lookup(1, 2, E, p);
    }
    // Generates the table through a first lookup when the suite has none yet.
    void NeedText() {
        if (fs::exists("tables/Zel0514.dat")) return;
        testing::internal::CaptureStderr();
        Look(tbl, 1000.0, 0.5);
        testing::internal::GetCapturedStderr();
        fs::copy_file("tables/Zel0514.dat", fs::path(cache) / "Zel0514.dat");
        // Drops the table just computed, so that a later LoadAll or lookup has to use the file and
        // tbl is as empty as when the text was already there.
        tbl.Release();
    }
};
} // namespace

TEST_F(TableFilesTest, FirstLookupGeneratesTheTextTableAndUsesIt) {
    // SetUp may have copied a table from the cache; without this the lookup would load it and the
    // generating messages would be missing.
    fs::remove("tables/Zel0514.dat");
    testing::internal::CaptureStderr();
    TableLookup t = Look(tbl, 1000.0, 0.4); // a grid point
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Generating nuclear stopping table Zel0514.dat\n"));
    EXPECT_NE(std::string::npos, err.find("# Z1 = 5,Z2 = 14,W1 = 11,W2 = 28.086\n"));
    // Energies are counted from 0, so 71 is the last of the 72.
    EXPECT_NE(std::string::npos, err.find("# Index  71/ 71 calculated in"));
    EXPECT_NE(std::string::npos, err.find("# Found ... tables/Zel0514.dat\n"));
    EXPECT_TRUE(fs::exists("tables/Zel0514.dat"));
    EXPECT_FALSE(fs::exists("tables/Zel0514.lit")); // the next set-up writes it
    // The header takes 200 bytes, and there is one line for each of the 72 · 30 = 2160 grid
    // points. A line has seven fields of 15, six blanks and a line end, or 112 = 7 · 16 bytes,
    // which makes 242120 in all.
    EXPECT_EQ(200u + 2160 * (7 * 16), zbxtest::DataBytes("tables/Zel0514.dat"));
    // At a grid point the table gives the trajectory values (stored as floats).
    TC tc;
    // Repeats the calculation for one grid point with the masses of the fixture and the 3 Å start
    // used for tables. Floats near 1000 are about 6e-5 apart, so energies are compared to 1e-4 and
    // the small values to 1e-6.
    tc.Init(5, 14, 11.0, 28.086, 1);
    tc.p = 0.4e-10;
    tc.StartTrajectory(1000.0 * 1.60217733e-19, Vector(-3e-10, 0, 0.4e-10));
    tc.Integrate();
    double v[N_VALUES];
    tc.Results(v);
    EXPECT_NEAR(v[0], t.x1, 1e-6);
    EXPECT_NEAR(v[2], t.cosPhi, 1e-6);
    EXPECT_NEAR(v[3], t.E1, 1e-4);
    EXPECT_NEAR(v[4], t.E2, 1e-4);
    if (!fs::exists(fs::path(cache) / "Zel0514.dat"))
        fs::copy_file("tables/Zel0514.dat", fs::path(cache) / "Zel0514.dat");
}

TEST_F(TableFilesTest, SetUpConvertsTextToBinaryAndThenPrefersBinary) {
    NeedText();
    testing::internal::CaptureStderr();
    tbl.LoadAll();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Found ... tables/Zel0514.dat"));
    ASSERT_TRUE(fs::exists("tables/Zel0514.lit"));
    // 2160 points of seven doubles take 120960 bytes, and 40 zero bytes follow them. With the
    // header this makes 121200, the offset at which the record of the inputs begins.
    EXPECT_EQ(200u + 121000, zbxtest::DataBytes("tables/Zel0514.lit"));
    std::string bin = zbxtest::ReadFile("tables/Zel0514.lit");
    // The binary header spells n_S where the text header has nS. The two are checked separately
    // and must stay different.
    EXPECT_EQ(0u, bin.find(std::string("nE=72,n_S=30,nV=7") + '\0'));
    EXPECT_EQ(std::string(40, '\0'), bin.substr(200 + 120960, 40));
    // Then what the table was computed from.
    EXPECT_EQ(121200u, bin.find("#zorbex-cache v1 bytes=121200 sum="));
    // The mass is written with 17 significant digits, enough to identify a double exactly, so
    // 28.086 appears as 28.085999999999999. Fewer digits could make two different masses look
    // alike.
    EXPECT_NE(std::string::npos,
              bin.find("inputs=nuclear Z1=5 W1=11 Z2=14 W2=28.085999999999999 screening=0 "
                       "grid=72x30\n"));
    EXPECT_NE(nullptr, tbl.table[0][1]);
    EXPECT_EQ(nullptr, tbl.table[0][0]); // no file for B on B: nothing loaded
    TableLookup fromText = Look(tbl, 3000.0, 0.7);
    // The set is emptied after its values are kept in fromText, and a second set then starts from
    // the files alone.
    tbl.Release();

    // Both files present: only the binary one is read, nothing is written.
    auto written = fs::last_write_time("tables/Zel0514.lit");
    testing::internal::CaptureStderr();
    auto againTables = Fresh();
    TBL& again = *againTables;
    again.LoadAll();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# Found tables/Zel0514.lit (100%) OK. \n"));
    EXPECT_EQ(std::string::npos, err.find("Zel0514.dat"));
    // An unchanged modification time shows that loading a good binary table does not write it
    // again.
    EXPECT_EQ(written, fs::last_write_time("tables/Zel0514.lit"));
    TableLookup fromBinary = Look(again, 3000.0, 0.7);
    // Compared exactly: the binary form holds the doubles that were read from the text, so the
    // route by which a table was loaded must not change a result.
    EXPECT_EQ(fromText.x1, fromBinary.x1);
    EXPECT_EQ(fromText.E2, fromBinary.E2);
    again.Release();
}

TEST_F(TableFilesTest, ShortBinaryTableIsTreatedAsMissing) {
    NeedText();
    testing::internal::CaptureStderr();
    tbl.LoadAll();
    tbl.Release();
    std::string bin = zbxtest::ReadFile("tables/Zel0514.lit");
    // Keeps the header and part of the data but cuts off the record at byte 121200, so the
    // complaint is about the missing record and not about a checksum.
    zbxtest::WriteFile("tables/Zel0514.lit", bin.substr(0, 200 + 50000));
    auto againTables = Fresh();
    TBL& again = *againTables;
    again.LoadAll(); // falls back to the text table and writes a complete binary copy
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("tables/Zel0514.lit: no record of the inputs"));
    EXPECT_NE(nullptr, again.table[0][1]);
    // The copy made again from the text must match the first one byte for byte, header, padding
    // and record included.
    EXPECT_EQ(bin, zbxtest::ReadFile("tables/Zel0514.lit"));
    again.Release();
}

TEST_F(TableFilesTest, StaleOrDamagedTablesAreNeverUsed) {
    // A table cached for other masses (B of 5 amu) is left alone and this run's is computed
    // beside it; flipped bytes or all zeros in either form are computed again.
    NeedText();
    testing::internal::CaptureStderr();
    tbl.LoadAll();
    const TableLookup natural = Look(tbl, 3000.0, 0.7);
    tbl.Release();
    const std::string bin = zbxtest::ReadFile("tables/Zel0514.lit");
    const std::string text = zbxtest::ReadFile("tables/Zel0514.dat");
    std::string flippedBin = bin, zeroBin = bin, flippedText = text;
    // Flips a single bit inside the data, which begins at byte 200. The header and the record stay
    // intact, so the checksum is what has to notice it.
    flippedBin[5000] ^= 0x04;
    // Clears the 121000 bytes between header and record. The size and the stored inputs still look
    // right, and again the checksum alone gives it away.
    std::fill(zeroBin.begin() + 200, zeroBin.begin() + 121200, '\0');
    // Picks a digit that differs from whatever stood there, so the text is certain to change while
    // its length stays the same.
    flippedText[3000] = flippedText[3000] == '1' ? '2' : '1';
    struct Case {
        std::string lit, dat;
        const char* said;
    };
    // The first two cases leave a good text table to fall back on. In the third both forms are
    // damaged, so no file can supply the table and it has to be computed.
    for (const Case& c : {Case{flippedBin, text, "damaged (its checksum fails)"},
                          Case{zeroBin, text, "damaged (its checksum fails)"},
                          Case{flippedBin, flippedText, "Zel0514.dat: damaged"}}) {
        zbxtest::WriteFile("tables/Zel0514.lit", c.lit);
        zbxtest::WriteFile("tables/Zel0514.dat", c.dat);
        auto againTables = Fresh();
        TBL& again = *againTables;
        again.LoadAll();
        const TableLookup t = Look(again, 3000.0, 0.7);
        const std::string err = testing::internal::GetCapturedStderr();
        // Restarts the capture so that each pass sees its own messages. The capture begun in the
        // last pass stays open and collects the output of the lighter projectile below.
        testing::internal::CaptureStderr();
        EXPECT_NE(std::string::npos, err.find(c.said)) << err;
        // Exact equality is required even for the recomputed table, so a recovery may not shift a
        // result in its last digits.
        EXPECT_EQ(natural.E2, t.E2);
        EXPECT_EQ(natural.x1, t.x1);
        again.Release();
    }
    // Puts the good files back first, so that the changed mass is the one reason left for refusing
    // them.
    zbxtest::WriteFile("tables/Zel0514.lit", bin);
    zbxtest::WriteFile("tables/Zel0514.dat", text);
    atoms[0].W = 5.0;
    auto lightTables = Fresh();
    TBL& light = *lightTables;
    light.LoadAll();
    const TableLookup t = Look(light, 3000.0, 0.7);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Zel0514.lit: computed from other inputs")) << err;
    EXPECT_NE(natural.E2, t.E2); // another projectile mass, another table
    EXPECT_EQ(bin, zbxtest::ReadFile("tables/Zel0514.lit")); // the natural one is kept
    // The variant's name is built from the usual base name and the inputs, so tables for different
    // masses can lie side by side. PairTableBase must then give this name for the pair and not the
    // usual one.
    const std::string variant = VariantName("tables/Zel0514", NuclearInputs(light, 1, 2));
    EXPECT_TRUE(fs::exists(variant + ".dat")) << variant;
    EXPECT_EQ(variant, PairTableBase(light, 1, 2));
    light.Release();
}

// The code is indexed by atomic numbers, not by species numbers, and has to be set before the
// first lookup because it decides the table's name and its inputs.
TEST_F(TableFilesTest, AScreeningFileEditedAfterARunMakesItsTableStale) {
    // The table of a pair with a screening file of the user's records the file's checksum.
    tbl.Screening.Code[5][14] = kFileWithoutDerivative;
    zbxtest::WriteFile("tables/ssf0514.wopd", "0.0 1.0\n0.5 0.5\n1.0 0.25\n2.0 0.05\n6.0 0.0\n");
    testing::internal::CaptureStderr();
    TableLookup before = Look(tbl, 1000.0, 0.4);
    // Without this the second lookup would be answered from memory and the edited file would go
    // unnoticed.
    tbl.Release();
    // Same name, length and radii as before; just Φ at 0.5 and 1.0 Å changes. The edit is
    // therefore visible through the contents and not through the size of the file.
    zbxtest::WriteFile("tables/ssf0514.wopd", "0.0 1.0\n0.5 0.4\n1.0 0.2\n2.0 0.05\n6.0 0.0\n");
    TableLookup after = Look(tbl, 1000.0, 0.4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("tables/Sel0514.dat: computed from other inputs")) << err;
    EXPECT_NE(before.E2, after.E2);
}

TEST_F(TableFilesTest, LookupClampsAndRefusesBeyondTheGrid) {
    NeedText();
    testing::internal::CaptureStderr();
    tbl.LoadAll();
    testing::internal::GetCapturedStderr();
    // An energy on the grid uses that index exactly (u = 0): the stored value comes back.
    TableLookup onGrid = Look(tbl, 1000.0, 0.4);
    // The table is one flat array with the energy index outermost, then the impact index, then the
    // seven values. Here the offset is (24 · 30 + 10) · 7 = 5110 doubles.
    const double* stored = tbl.table[0][1] + (24 * N_S + 10) * N_VALUES; // E(24), S(10)
    // Lookup limits x1 to at most 0, so the stored value gets the same limit before the exact
    // comparison. E2 is positive here and comes back as stored.
    EXPECT_EQ(std::min(stored[0], 0.0), onGrid.x1);
    EXPECT_EQ(stored[4], onGrid.E2);
    // Mixes grid points with values between them and goes close to both upper ends. Whatever the
    // interpolation gives, no energy may be negative and the projectile may not gain any.
    for (double E : {5.0, 10.0, 37.0, 999.0, 1e5, 8e6})
        for (double p : {0.0, 0.0002, 0.3, 2.5, 4.99}) {
            TableLookup t = Look(tbl, E, p);
            EXPECT_LE(t.x1, 0.0);
            EXPECT_GE(t.E1, 0.0);
            EXPECT_LE(t.E1, E);
            EXPECT_GE(t.E2, 0.0);
        }
    // The last grid energy is itself refused: index 71 has no upper neighbour to interpolate with.
    // The same holds for p = 5.0, index 29 of 30, while 4.99 is accepted above.
    EXPECT_EXIT(Look(tbl, 8254041.852, 1.0), zbxtest::ExitsWith(407),
                "# Error: Maximum energy tabulated reached\n# E= 8.25404e\\+06 eV, p=1 "
                "angstroms\n# nE= 71, np=13");
    EXPECT_EXIT(Look(tbl, 1000.0, 5.0), zbxtest::ExitsWith(407), "np=29");
}

TEST(TableNames, LetterAndAtomicNumbers) {
    std::vector<Atom> atoms;
    atoms.push_back(Atom("B", 11.0, 5, 519.0));
    atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    auto tables = std::make_unique<TBL>();
    tables->SetSpecies(atoms);
    // The names must still come out right once the caller's list is empty, so the table set may
    // not depend on it after SetSpecies.
    atoms.clear();
    char name[64];
    PairTableName(*tables, name, sizeof(name), 1, 2);
    EXPECT_STREQ("Zel0514.dat", name);
    // The code belongs to an ordered pair: [14][5] is silicon on boron, which is species 2 on 1.
    // The projectile's number comes first in the name too, hence 1405.
    tables->Screening.Code[14][5] = kMoliere;
    PairTableName(*tables, name, sizeof(name), 2, 1);
    EXPECT_STREQ("Mel1405.dat", name);
}
