#include "run/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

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
