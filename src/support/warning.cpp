/*
 * Prints warnings and counts them in one file-local counter.
 */
#include "support/warning.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace {
int warnings = 0;
}

void Warn(const char* format, ...) {
    // Puts pending standard output ahead of the warning when both share a terminal.
    std::cout.flush();
    std::fputs("# Warning: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    ++warnings;
}

int WarningCount() {
    return warnings;
}

void ResetWarnings() {
    warnings = 0;
}
