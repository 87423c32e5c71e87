// Helpers shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

// The progress lines of the tables go to a log rather than the console. When the library ends
// the process early (a density file missing, say, exits with its code), the log is copied to
// the real standard error at exit, so that the cause is not lost, and the scratch folder is
// removed (exit skips main's destructors).
struct MessageLog {
    int console = -1; // the real standard error
    std::string path, scratch;
    bool done = false;
};
inline MessageLog& TheMessageLog() {
    static MessageLog log;
    return log;
}
inline void ShowMessagesIfStopped() {
    MessageLog& log = TheMessageLog();
    if (log.console < 0 || log.done) return;
    std::fflush(stderr);
    dup2(log.console, STDERR_FILENO);
    if (FILE* f = std::fopen(log.path.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            std::fwrite(buffer, 1, got, stderr);
        std::fclose(f);
    }
    std::fprintf(stderr, "\nbenchmark stopped before its end (messages above)\n");
    std::error_code ignored;
    if (!log.scratch.empty()) std::filesystem::remove_all(log.scratch, ignored);
}
inline void QuietMessages(const std::string& path, const std::string& scratch) {
    MessageLog& log = TheMessageLog();
    std::fflush(stderr);
    if (log.console < 0) {
        log.console = dup(STDERR_FILENO);
        std::atexit(ShowMessagesIfStopped);
    }
    log.path = path;
    log.scratch = scratch;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}
inline void MessagesDone() {
    TheMessageLog().done = true;
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Standard output sent to /dev/null (the ion tables a run prints) from Start to End, so that
// only the figures reach the console.
struct QuietOutput {
    int console = -1, null = -1;
    void Start() {
        std::fflush(stdout);
        console = dup(STDOUT_FILENO);
        null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
    }
    void End() {
        std::fflush(stdout);
        dup2(console, STDOUT_FILENO);
        close(console);
        close(null);
    }
};

// A temporary folder for the tables a benchmark computes, removed at the end.
struct ScratchDirectory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zbxbench." + std::to_string(getpid()));
    ScratchDirectory() { std::filesystem::create_directories(path); }
    ~ScratchDirectory() {
        MessagesDone(); // main returned: the figures are out
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string Prefix() const { return path.string() + "/"; } // for EDTDIR, TABLES3DDIR
    // Makes this folder the table directory and sends the tables' progress lines to its log.
    void HoldTables() const {
        setenv("TABLES3DDIR", Prefix().c_str(), 1);
        QuietMessages();
    }
    void QuietMessages() const { bench::QuietMessages(Prefix() + "messages.log", path.string()); }
    // Tables from the user's cache when EDTDIR/TABLES3DDIR are set (as bench/run.sh sets them);
    // otherwise from this folder (the first run computes them, the shipped radial densities
    // copied in). Then makes this folder the current one.
    void UseTables() const {
        namespace fs = std::filesystem;
        if (!std::getenv("EDTDIR")) {
            fs::create_directories(path / "edt");
            for (const auto& t :
                 fs::directory_iterator(fs::path(ZORBEX_SOURCE_DIR) / "data/radial"))
                fs::copy_file(t.path(), path / "edt" / t.path().filename());
            setenv("EDTDIR", (Prefix() + "edt/").c_str(), 1);
        }
        if (!std::getenv("TABLES3DDIR")) setenv("TABLES3DDIR", Prefix().c_str(), 1);
        fs::current_path(path);
    }
};

} // namespace bench
