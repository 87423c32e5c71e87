// Helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A temporary folder for the tables a benchmark computes, removed at the end.
struct ScratchDirectory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zbxbench." + std::to_string(getpid()));
    ScratchDirectory() { std::filesystem::create_directories(path); }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Prefix() const { return path.string() + "/"; } // for EDTDIR, TABLES3DDIR
    // Makes this folder the table directory and silences the tables' progress lines.
    void HoldTables() const {
        setenv("TABLES3DDIR", Prefix().c_str(), 1);
        std::freopen("/dev/null", "w", stderr);
    }
};

} // namespace bench
