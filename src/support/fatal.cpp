#include "support/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>

void FatalExit(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(code);
}

void Fatal(int code, const char* format, ...) {
    std::cout.flush();
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    FatalExit(code);
}

void CheckFailed(const char* condition, const char* file, int line) {
    const char* slash = std::strrchr(file, '/');
    const char* unit = slash ? slash + 1 : file;
    std::cout.flush();
    std::fprintf(stderr, "# Internal check failed: %s (unit %s, line %d)\n", condition, unit, line);
    std::fflush(stderr);
    std::abort();
}
