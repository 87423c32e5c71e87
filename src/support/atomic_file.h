// Files that other processes may read while they are written (cache tables, damage maps): the
// data go to a temporary name that is renamed over the file at the end, so a reader sees the
// old file or the whole new one, never half of one.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

// Opens path.tmp.<pid> with `mode`, lets write(FILE*) fill it (it returns false on a failed
// write) and renames it to `path`. False when opening, writing, closing or renaming fails;
// the temporary is then removed.
template <class Writer>
bool WriteThroughTemporary(const char* path, const char* mode, Writer write) {
    const std::string temporary = std::string(path) + ".tmp." + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), mode);
    if (f == nullptr) return false;
    bool ok = write(f) && std::ferror(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}
