/*
 * Checks which files RemoveStalePvmFiles deletes from the directory named by PVM_TMP, and what
 * PvmDaemonRunning answers before and after. Process numbers of known state stand in for real
 * daemons: a child that has exited and been waited for is gone, while the parent of the test is
 * alive. PVM_TMP must be set before the calls and is unset afterwards, so that later tests do not
 * see it.
 */
#include "run/pvm_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

TEST(StalePvmFiles, OnlyThoseOfGoneProcessesAndOfThisProcessAreRemoved) {
    namespace fs = std::filesystem;
    zbxtest::TempDir dir;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is waited for, an exited child remains as a zombie and its number still counts as
    // in use.
    waitpid(child, nullptr, 0); // a process number that no longer runs
    const auto name = [](long pid, const char* suffix) {
        char text[64];
        std::snprintf(text, sizeof(text), "pvmtmp%06ld.%s", pid, suffix);
        return std::string(text);
    };
    // The last two names must survive although no running process owns them: one has no process
    // number, the other has the number of the gone child but a suffix that is not purely digits.
    const std::string gone = name(child, "1"), gone2 = name(child, "2"), self = name(getpid(), "1"),
                      alive = name(getppid(), "0"), other = "pvmtmpx.1",
                      notSequence = name(child, "1x");
    const fs::path here = dir.path();
    for (const std::string& file : {gone, gone2, self, alive, other, notSequence})
        zbxtest::WriteFile((here / file).string(), "");
    setenv("PVM_TMP", here.c_str(), 1);
    RemoveStalePvmFiles();
    unsetenv("PVM_TMP");
    EXPECT_FALSE(fs::exists(here / gone));
    EXPECT_FALSE(fs::exists(here / gone2));
    EXPECT_FALSE(fs::exists(here / self));
    EXPECT_TRUE(fs::exists(here / alive));
    EXPECT_TRUE(fs::exists(here / other));
    EXPECT_TRUE(fs::exists(here / notSequence));
}

// A killed daemon leaves pvmd.<uid> behind, naming its socket; a new daemon will not start
// while the file exists.
TEST(StalePvmFiles, TheFileOfAKilledDaemonIsRemovedAndALiveOnesKept) {
    namespace fs = std::filesystem;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    zbxtest::TempDir dir;
    const fs::path here = dir.path();
    // The full path of a socket file in the temporary directory, with the process number padded to
    // six digits, as the daemon file would hold it.
    const auto socketOf = [&](long pid) {
        char text[64];
        std::snprintf(text, sizeof(text), "/pvmtmp%06ld.0", pid);
        return here.string() + text;
    };
    struct Case {
        const char* what;
        std::string contents;
        bool makeSocket;
        bool kept;
    };
    // The file goes only when it names a socket path that is missing or whose process is gone.
    // Empty contents and a network address name no such path, so both are kept.
    const Case cases[] = {
        {"socket missing", socketOf(getppid()) + "\n", false, false},
        {"daemon gone", socketOf(child), true, false},
        {"daemon alive", socketOf(getppid()), true, true},
        {"empty while a daemon starts", "", false, true},
        {"a network address", "7f000001:8000\n", false, true},
    };
    const fs::path daemonFile = here / ("pvmd." + std::to_string(getuid()));
    setenv("PVM_TMP", here.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zbxtest::WriteFile(daemonFile.string(), c.contents);
        // An ordinary empty file takes the place of the socket. The contents serve as its path, so
        // entries that set makeSocket carry no newline.
        if (c.makeSocket) zbxtest::WriteFile(c.contents, "");
        // Before the cleanup the answer is true even for a stale file; only removing the file
        // changes it.
        EXPECT_TRUE(PvmDaemonRunning());
        RemoveStalePvmFiles();
        EXPECT_EQ(c.kept, fs::exists(daemonFile));
        EXPECT_EQ(c.kept, PvmDaemonRunning());
        fs::remove(daemonFile);
    }
    unsetenv("PVM_TMP");
}
