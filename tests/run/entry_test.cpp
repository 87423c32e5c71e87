#include "run/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "test_util.h"

TEST(Entry, WithoutArgumentsPrintsTheBannerThenTheMissingFileError) {
    zbxtest::CommandResult r = zbxtest::RunZorbex("");
    EXPECT_EQ(300 & 0xFF, r.status);
    size_t banner = r.output.find("Zorbex (PVM Parallel version)");
    size_t error = r.output.find("# Error, I do not known the name of input file.\n");
    ASSERT_NE(std::string::npos, banner);
    ASSERT_NE(std::string::npos, error);
    EXPECT_LT(banner, error);
    EXPECT_EQ(0u, r.output.find("\x1b[H\x1b[2J"));
}

TEST(Entry, BannerLayout) {
    std::ostringstream os;
    WriteBanner(os);
    std::string text = os.str();
    EXPECT_NE(std::string::npos,
              text.find("\x1b[1m\x1b[34m[ZBX] \x1b[0m\x1b[34mZorbex (PVM Parallel version)"
                        "\x1b[31m (Version 2003.10.13)\x1b[1m DAMAGE3D\x1b[0m\n"));
    EXPECT_EQ(5, std::count(text.begin(), text.end(), '\n'));
}
