#include "support/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {
FatalHook fatalHook = nullptr;

void RunHook(int code, const char* message) {
    FatalHook hook = fatalHook;
    fatalHook = nullptr; // once: a failure inside the hook ends the process plainly
    if (hook) hook(code, message);
}
} // namespace

void SetFatalHook(FatalHook hook) {
    fatalHook = hook;
}

void FatalExit(int code) {
    RunHook(code, "");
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
    char message[4096];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    RunHook(code, message);
    FatalExit(code);
}

void CheckFailed(const char* condition, const char* file, int line) {
    const char* slash = std::strrchr(file, '/');
    const char* unit = slash ? slash + 1 : file;
    std::cout.flush();
    char message[1024];
    std::snprintf(message, sizeof(message), "# Internal check failed: %s (unit %s, line %d)",
                  condition, unit, line);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    RunHook(134, message); // as the abort below ends it
    std::abort();
}
