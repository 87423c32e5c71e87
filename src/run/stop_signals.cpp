#include "run/stop_signals.h"

#include <csignal>
#include <unistd.h>

#include "support/atomic_file.h"

namespace {
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t terminated = 0;
volatile std::sig_atomic_t noticed = 1; // the first interrupt says that the run winds down

// A second interrupt ends the process at once, leaving no temporary behind (the block's files
// being written are left as they were: whole, or not there).
void OnSecondInterrupt(int) {
    RemoveTemporaries();
    _exit(128 + SIGINT);
}

void OnInterrupt(int) {
    static const char message[] = "Exiting PVM processes: be patient\n";
    // write(2) is async-signal-safe; stdio and iostreams are not.
    if (noticed) {
        ssize_t written = write(STDOUT_FILENO, message, sizeof(message) - 1);
        (void)written;
    }
    interrupted = 1;
    std::signal(SIGINT, OnSecondInterrupt);
}

void OnTerminate(int) {
    terminated = 1;
}
} // namespace

void WatchInterrupt(bool notice) {
    interrupted = 0;
    noticed = notice ? 1 : 0;
    std::signal(SIGINT, OnInterrupt);
}

void WatchTermination() {
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGHUP, OnTerminate);
}

bool InterruptRequested() {
    return interrupted != 0;
}

bool TerminationRequested() {
    return terminated != 0;
}
