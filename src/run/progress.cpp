/*
 * Redraws one terminal line in place with carriage returns, remembering its width and whether it
 * is on screen so that blanks can cover it. ProgressStart decides for the block whether anything
 * is drawn; before it, and after ProgressEnd, the other calls do nothing. The state is plain
 * globals without a lock, so calls belong on one thread.
 */
#include "run/progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

bool active = false, shared = false, shown = false;
size_t width = 0; // of the line drawn last
int block = 0, total = 0;
Clock::time_point start, drawn;
constexpr double kRedraw = 0.2; // s between redraws when the table goes elsewhere

// Blanks over the line: no screen-control code is needed (nor sent with NO_COLOR).
void Wipe() {
    if (!shown) return;
    std::fprintf(stderr, "\r%*s\r", int(width), "");
    std::fflush(stderr);
    shown = false;
}
} // namespace

void ProgressStart(int number, int count) {
    const char* term = std::getenv("TERM");
    active = isatty(STDERR_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
    // Rows on standard output disturb the line only when both streams are terminals.
    shared = active && isatty(STDOUT_FILENO);
    block = number;
    total = count;
    start = drawn = Clock::now();
    shown = false;
}

void ProgressBeforeOutput() {
    if (active && shared) {
        std::fflush(stdout);
        Wipe();
    }
}

void ProgressBeforeMessage() {
    if (active) Wipe();
}

void ProgressUpdate(unsigned done) {
    if (!active) return;
    const Clock::time_point now = Clock::now();
    const double since = std::chrono::duration<double>(now - drawn).count();
    // A wiped line is redrawn at once; the interval limits only a line still on screen.
    if (shown && since < kRedraw) return;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double rate = seconds > 0.0 ? done / seconds : 0.0;
    // 300 of 1200 ions after 60 s: 5 ions/s, 900 / 5 = 180 s, shown as 3 min.
    const double left = rate > 0.0 && total > int(done) ? (total - int(done)) / rate : 0.0;
    char line[160];
    if (left >= 120) {
        std::snprintf(line, sizeof(line), "# block %d: %u of %d ions, %.0f ions/s, %.0f min left",
                      block, done, total, rate, left / 60.0);
    } else {
        std::snprintf(line, sizeof(line), "# block %d: %u of %d ions, %.0f ions/s, %.0f s left",
                      block, done, total, rate, left);
    }
    std::fflush(stdout);
    const size_t length = std::strlen(line);
    // Blanks cover the tail of a longer previous line: 60 characters, then 57, adds three.
    std::fprintf(stderr, "\r%s%*s", line, int(width > length ? width - length : 0), "");
    std::fflush(stderr);
    width = length;
    shown = true;
    drawn = now;
}

void ProgressEnd() {
    if (active) Wipe();
    active = false;
}
