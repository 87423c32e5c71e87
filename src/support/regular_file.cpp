/*
 * Opens first and checks the type on the open descriptor, so the file tested is the one then read;
 * whole-file reading builds on that.
 */
#include "support/regular_file.h"

#include <cerrno>
#include <sys/stat.h>

FILE* OpenRegularFile(const std::string& path, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr) return nullptr;
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        // Chosen before fclose, which may overwrite errno.
        const int why = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        std::fclose(f);
        errno = why;
        return nullptr;
    }
    return f;
}

bool ReadRegularFile(const std::string& path, std::string& content) {
    content.clear();
    FILE* f = OpenRegularFile(path, "rb");
    if (f == nullptr) return false;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) content.append(buffer, got);
    // fread gives 0 at the end and on error alike; after an error, content keeps what was read.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}
