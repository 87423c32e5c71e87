#include "support/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

void FatalExit(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The run's lists keep their nodes until process end by design (destroying a list releases
    // nothing); a failed run ends here without the at-exit leak report that would hide its code.
    _exit(code);
#else
    std::exit(code);
#endif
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
