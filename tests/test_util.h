// Shared helpers of the test suite.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/warning.h"

// Relative comparison of doubles (1e-12 unless stated).
#define EXPECT_SOFT_EQ(expected, actual) EXPECT_SOFT_NEAR(expected, actual, 1e-12)
#define EXPECT_SOFT_NEAR(expected, actual, rel)                                                    \
    EXPECT_PRED_FORMAT3(::zbxtest::SoftEqual, expected, actual, rel)

namespace zbxtest {

::testing::AssertionResult SoftEqual(const char* expectedText, const char* actualText, const char*,
                                     double expected, double actual, double rel);

// Exit status as the shell sees it: the system's codes above 255 are taken modulo 256.
inline ::testing::ExitedWithCode ExitsWith(int code) {
    return ::testing::ExitedWithCode(code & 0xFF);
}

// Runs the test inside a fresh empty directory (removed afterwards).
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// A fixture member: the test fails when the code under test gave a warning, unless the test
// sets `expected`. Every well-formed parameter file of the tests reads without one.
struct WarningCheck {
    bool expected = false;
    WarningCheck() { ResetWarnings(); }
    ~WarningCheck() {
        if (!expected) {
            EXPECT_EQ(0, WarningCount()) << "a warning (on standard error) that no one expected";
        }
    }
};

struct CommandResult {
    int status;         // exit status as the shell sees it; -1 when the process did not exit
    std::string output; // standard output and standard error, merged
};
// Runs the zorbex executable of this build with the given argument text (no shell quoting is
// added; tests pass plain words).
CommandResult RunZorbex(const std::string& arguments);
// The build's table cache for the tests: ZORBEX_TEST_CACHE with edt/ (links to the shipped
// radial tables) and tables/, named by EDTDIR and TABLES3DDIR.
void UseTestTableCache();
// "mpirun ... -np N " as the tests run it on this machine: oversubscribed, allowed as root.
std::string MpiRun(int processes);
// A shell command line, its standard output and error together.
CommandResult RunCommand(const std::string& line);

std::string ReadFile(const std::string& path);
// The data bytes of a cache file before its record (the whole size when it has none).
size_t DataBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

} // namespace zbxtest
