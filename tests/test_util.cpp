#include "test_util.h"

#include "support/cache_stamp.h"
#include "support/console.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zbxtest {

namespace {
// The console streams as a process starts them, before every test: the ion table's header
// leaves standard output in fixed notation for the rest of a run, which must not reach the next
// test when the whole suite runs in one process.
class FreshStreams : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        for (std::ostream* os :
             {static_cast<std::ostream*>(&std::cout), static_cast<std::ostream*>(&std::cerr)}) {
            os->flags(std::ios::dec | std::ios::skipws);
            os->precision(6);
            os->width(0);
            os->fill(' ');
        }
        OverrideDecoration(-1);
    }
};
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStreams);
    return true;
}();
} // namespace

::testing::AssertionResult SoftEqual(const char* expectedText, const char* actualText, const char*,
                                     double expected, double actual, double rel) {
    double scale = std::max(std::fabs(expected), std::fabs(actual));
    if (actual == expected || std::fabs(actual - expected) <= rel * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualText << " = " << actual << " differs from " << expectedText << " = " << expected
           << " by more than " << rel << " relative";
}

TempDir::TempDir() {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd))) previous_ = cwd;
    char pattern[] = "/tmp/zbxtest.XXXXXX";
    path_ = mkdtemp(pattern);
    if (chdir(path_.c_str()) != 0) std::abort();
}

TempDir::~TempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::abort();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void UseTestTableCache() {
    namespace fs = std::filesystem;
    const std::string cache = ZORBEX_TEST_CACHE;
    fs::create_directories(cache + "edt");
    fs::create_directories(cache + "tables");
    for (const auto& table : fs::directory_iterator(fs::path(ZORBEX_SOURCE_DIR) / "data/radial")) {
        const fs::path link = fs::path(cache) / "edt" / table.path().filename();
        std::error_code ignored;
        if (!fs::exists(link)) fs::create_symlink(table.path(), link, ignored);
    }
    setenv("EDTDIR", (cache + "edt/").c_str(), 1);
    setenv("TABLES3DDIR", (cache + "tables/").c_str(), 1);
}

CommandResult RunZorbex(const std::string& arguments) {
    return RunCommand(std::string(ZORBEX_EXECUTABLE) + " " + arguments);
}

std::string MpiRun(int processes) {
    // Open MPI's plugins leave allocations whose frames the leak check cannot name (they are
    // unloaded by then), so it is off for MPI runs; the other checks of a sanitized build stay.
    return "ASAN_OPTIONS=detect_leaks=0 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
           "OMPI_MCA_rmaps_base_oversubscribe=1 "
           "mpirun --oversubscribe -np " +
           std::to_string(processes) + " ";
}

CommandResult RunCommand(const std::string& line) {
    const std::string command = line + " 2>&1";
    CommandResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

size_t DataBytes(const std::string& path) {
    CacheRecord record;
    if (ReadCacheStamp(path, record) && record.stamped) return record.bytes;
    return ReadFile(path).size();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace zbxtest
