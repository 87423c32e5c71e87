/*
 * Styles are written as terminal escape codes, each passing through Decorated, which decides per
 * stream whether they appear. An override wins; otherwise the stream must be a standard one on a
 * terminal that the environment does not rule out.
 */
#include "support/console.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {
int forced = -1;

bool Allowed() {
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR counts as unset, and so does a missing TERM.
    return !(noColor && noColor[0]) && !(term && std::strcmp(term, "dumb") == 0);
}
} // namespace

void OverrideDecoration(int mode) {
    forced = mode;
}

bool Decorated(const std::ostream& os) {
    // Tested before the remembered answers, so an override works at any time and -1 brings them
    // back.
    if (forced >= 0) return forced == 1;
    int fd = -1;
    if (&os == &std::cout) fd = STDOUT_FILENO;
    if (&os == &std::cerr || &os == &std::clog) fd = STDERR_FILENO;
    // Any other stream, such as a string stream, stays plain unless forced.
    if (fd < 0) return false;
    // Asked once per stream: the answer does not change during a run, and the per-ion lines
    // of a verbose run ask it three times each.
    static int known[3] = {-1, -1, -1};
    if (known[fd] < 0) known[fd] = isatty(fd) && Allowed() ? 1 : 0;
    return known[fd] == 1;
}

std::ostream& operator<<(std::ostream& os, Style style) {
    if (!Decorated(os)) return os;
    switch (style) {
    case Style::Blue:
        return os << "\x1b[34m";
    case Style::Red:
        return os << "\x1b[31m";
    case Style::Green:
        return os << "\x1b[32m";
    case Style::Bold:
        return os << "\x1b[1m";
    case Style::Reset:
        return os << "\x1b[0m";
    case Style::Column70:
        return os << "\x1b[70G";
    case Style::ClearScreen:
        return os << "\x1b[H\x1b[2J";
    }
    return os;
}

std::ostream& Correct(std::ostream& os) {
    // Each style checks the stream itself, so without decoration just the word remains.
    return os << Style::Column70 << Style::Green << Style::Bold << " CORRECT" << Style::Reset;
}

std::ostream& Failed(std::ostream& os) {
    return os << Style::Column70 << Style::Red << Style::Bold << " ERROR" << Style::Reset;
}
