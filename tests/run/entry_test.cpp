#include "run/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mount.h>

#include "run_fixture.h"
#include "support/console.h"
#include "test_util.h"

TEST(Entry, WithoutArgumentsPrintsTheBannerThenTheMissingFileError) {
    zbxtest::CommandResult r = zbxtest::RunZorbex("");
    EXPECT_EQ(300 & 0xFF, r.status);
    size_t banner = r.output.find("Zorbex (PVM Parallel version)");
    size_t error = r.output.find("# Error, I do not known the name of input file.\n");
    ASSERT_NE(std::string::npos, banner);
    ASSERT_NE(std::string::npos, error);
    EXPECT_LT(banner, error);
    // Piped: no code at all.
    EXPECT_EQ(std::string::npos, r.output.find('\x1b'));
}

TEST(Entry, BannerLayout) {
    OverrideDecoration(1);
    std::ostringstream os;
    WriteBanner(os);
    OverrideDecoration(-1);
    std::string text = os.str();
    EXPECT_NE(std::string::npos,
              text.find("\x1b[1m\x1b[34m[ZBX] \x1b[0m\x1b[34mZorbex (PVM Parallel version)"
                        "\x1b[31m (Version 2003.10.13)\x1b[1m DAMAGE3D\x1b[0m\n"));
    EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n'));
}

TEST(Entry, HelpVersionAndUnknownOptions) {
    zbxtest::CommandResult help = zbxtest::RunZorbex("--help");
    EXPECT_EQ(0, help.status);
    for (const char* part :
         {"zorbex FILE ", "zorbex --check FILE", "EDTDIR", "TABLES3DDIR", "D<FILE's name>"})
        EXPECT_NE(std::string::npos, help.output.find(part)) << part;
    zbxtest::CommandResult version = zbxtest::RunZorbex("--version");
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.output.find("zorbex "));
    zbxtest::CommandResult bogus = zbxtest::RunZorbex("--bogus");
    EXPECT_EQ(2, bogus.status);
    EXPECT_EQ("# Error: unknown option --bogus (zorbex --help lists the options)\n", bogus.output);
}

namespace {
// The build's table cache (test-cache/), with the shipped radial tables linked in.
void UseTestCache() {
    namespace fs = std::filesystem;
    zbxtest::UseTestTableCache();
}
} // namespace

TEST(Entry, CheckSaysWhatEachExampleSimulatesAndWritesNothing) {
    UseTestCache();
    zbxtest::TempDir dir;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".in") continue;
        zbxtest::CommandResult r = zbxtest::RunZorbex("--check " + entry.path().string());
        EXPECT_EQ(0, r.status) << r.output;
        for (const char* part : {"# The file can run.\n", "Layer 1: ", "atoms/cm3", "g/cm3",
                                 "electronic stopping: Our", "Block 1: ", "Run time\n"})
            EXPECT_NE(std::string::npos, r.output.find(part)) << entry.path() << ": " << part;
        EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
        EXPECT_TRUE(std::filesystem::is_empty(".")) << entry.path(); // no output folder, no file
    }
    // A layer's density from its cell: diamond silicon, 8 atoms in (5.431 A)^3.
    zbxtest::CommandResult si = zbxtest::RunZorbex("--check " + std::string(ZORBEX_SOURCE_DIR) +
                                                   "/examples/B10keV_Si100_tilt7.in");
    EXPECT_NE(std::string::npos,
              si.output.find("8 atoms per cell (Si 8): 4.994e+22 atoms/cm3, 2.329 g/cm3"));
    EXPECT_NE(std::string::npos, si.output.find("Block 1: 10 keV B, tilt 7, twist 30 degrees"));
    // A molecule's atoms share the energy by mass, each atom of it: 49 keV BF2 gives B
    // 49 * 11 / (11 + 2 * 19) = 11 keV and each F 19 keV.
    zbxtest::CommandResult bf2 = zbxtest::RunZorbex("--check " + std::string(ZORBEX_SOURCE_DIR) +
                                                    "/examples/BF2_49keV_Si100_tilt7.in");
    EXPECT_NE(std::string::npos,
              bf2.output.find("Block 1: 49 keV molecule (B 11 keV, F 19 keV each (2 atoms))"))
        << bf2.output;
    unsetenv("EDTDIR");
    unsetenv("TABLES3DDIR");
}

TEST(Entry, CheckOfAFileWithASlipEndsWithItsError) {
    zbxtest::TempDir dir;
    zbxtest::WriteFile("slip.in", "Atom B 5 11 519\nENERGY 10keV\nXTal 1 6 0 0 0 15\n");
    zbxtest::CommandResult r = zbxtest::RunZorbex("--check slip.in");
    EXPECT_EQ(604 & 0xFF, r.status);
    EXPECT_NE(std::string::npos,
              r.output.find("# Error: line 2: ENERGY needs a number, found \"10keV\""));
    zbxtest::WriteFile("nobasis.in", "ENERGY 1000\n");
    r = zbxtest::RunZorbex("--check nobasis.in");
    EXPECT_EQ(505 & 0xFF, r.status);
    EXPECT_NE(std::string::npos, r.output.find("# Error: layer 1, no basis sites"));
}

// A first run without any table folder set: the tables are the user's cache (here the build's
// own, seen through XDG_CACHE_HOME) and the radial densities the shipped ones.
TEST(Entry, ARunNeedsNoTableFolderSet) {
    namespace fs = std::filesystem;
    zbxtest::UseTestTableCache();
    const std::string cache = ZORBEX_TEST_CACHE;
    zbxtest::TempDir dir;
    fs::create_directories("xdg/zorbex");
    fs::create_directory_symlink(cache + "edt", "xdg/zorbex/edt");
    fs::create_directory_symlink(cache + "tables", "xdg/zorbex/tables");
    const std::string environment =
        "env -u EDTDIR -u TABLES3DDIR XDG_CACHE_HOME=" + fs::current_path().string() + "/xdg ";
    zbxtest::WriteFile("run.in", zbxtest::SiliconRun("NumberOfImplants 5 Tha 7"));
    zbxtest::CommandResult check =
        zbxtest::RunCommand(environment + ZORBEX_EXECUTABLE " --check run.in");
    EXPECT_EQ(0, check.status) << check.output;
    EXPECT_EQ(std::string::npos, check.output.find("not cached")) << check.output;
    zbxtest::CommandResult run =
        zbxtest::RunCommand(environment + ZORBEX_EXECUTABLE " -j 1 run.in");
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(fs::exists("Drun.in/Summary.json"));
    // Nothing was computed into the current folder.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_TRUE(entry.path().filename() == "xdg" || entry.path().filename() == "run.in" ||
                    entry.path().filename() == "Drun.in" || entry.path().filename() == "Total_time")
            << entry.path();
}

// A table that cannot be made ends the run before any ion, naming it: a radial density that
// is shipped nowhere (Z = 99), or a read-only cache that lacks a table. A read-only cache that
// holds the text table but not its binary copy is used.
TEST(Entry, TablesThatCannotBeMadeAreFoundBeforeTheRun) {
    namespace fs = std::filesystem;
    zbxtest::UseTestTableCache();
    zbxtest::TempDir dir;
    fs::create_directories("edt");
    const std::string tables = std::string(ZORBEX_TEST_CACHE) + "tables/";
    zbxtest::WriteFile("es.in", "Atom B 5 11 519 Atom Es 99 252 0 ENERGY 5000 NumberOfImplants 2 "
                                "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15\n");
    for (const char* option : {"--check", "-j 1"}) {
        zbxtest::CommandResult r = zbxtest::RunCommand("EDTDIR=edt/ TABLES3DDIR=" + tables + " " +
                                                       ZORBEX_EXECUTABLE + " " + option + " es.in");
        EXPECT_EQ(300 & 0xFF, r.status) << r.output;
        EXPECT_NE(std::string::npos,
                  r.output.find("# Error: the density table edt/EDT_Es is computed from the "
                                "radial density N99.den, which is in none of: edt/"))
            << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("Ion ")) << option; // no ion table began
    }

    // A read-only cache (a small file system of its own, mounted read-only).
    fs::create_directory("ro");
    if (mount("tmpfs", "ro", "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "no file system can be mounted here (not root)";
    for (const char* name : {"Zel0514.dat", "Zel1414.dat", "InelLocal_05_14.dat"})
        fs::copy_file(tables + name, std::string("ro/") + name);
    for (const auto& entry : fs::directory_iterator(tables))
        if (entry.path().filename().string().rfind("InelNonLocal05", 0) == 0)
            fs::copy_file(entry.path(), "ro" / entry.path().filename());
    ASSERT_EQ(0, mount("tmpfs", "ro", "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16m"));
    const std::string edt = std::string(ZORBEX_TEST_CACHE) + "edt/";
    zbxtest::WriteFile("si.in", zbxtest::SiliconRun("NumberOfImplants 3"));
    zbxtest::CommandResult held = zbxtest::RunCommand("EDTDIR=" + edt + " TABLES3DDIR=ro/ " +
                                                      ZORBEX_EXECUTABLE + " -j 1 si.in");
    EXPECT_EQ(0, held.status) << held.output; // nothing could be computed there: all was read
    // Projectiles of phosphorus: their tables are not in the read-only cache.
    zbxtest::WriteFile("p.in", "Atom P 15 30.97 519 Atom Si 14 28.086 519 ENERGY 5000 "
                               "NumberOfImplants 2 XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15\n");
    for (const char* option : {"--check", "-j 1"}) {
        zbxtest::CommandResult lacking = zbxtest::RunCommand(
            "EDTDIR=" + edt + " TABLES3DDIR=ro/ " + ZORBEX_EXECUTABLE + " " + option + " p.in");
        EXPECT_EQ(301 & 0xFF, lacking.status) << lacking.output;
        EXPECT_TRUE(std::regex_search(
            lacking.output,
            std::regex("# Error: the table ro/[A-Za-z_0-9.]+ is not cached yet and its folder "
                       "cannot be written \\(Read-only file system\\): make it writable, or "
                       "point TABLES3DDIR at a folder that is")))
            << lacking.output;
    }
    umount("ro");
}
