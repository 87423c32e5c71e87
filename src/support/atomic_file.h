// Files written whole or not at all: the data go to a temporary name that is renamed over the
// file at the end, so a reader (another process, a later run) sees the old file or the whole
// new one, never half of one. Used for cache tables and for every result file.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

// The temporaries being written, so that a way out that cannot wait for them (a second Ctrl-C)
// removes them: held before a temporary is made, released once it is renamed or removed.
// RemoveTemporaries is async-signal-safe: it ends the process writing them (gnuplot, when one
// is held) and unlinks them. A few at a time (kHeldTemporaries); more are not held.
constexpr int kHeldTemporaries = 8;
void HoldTemporary(const std::string& path);
void ReleaseTemporary(const std::string& path);
void HoldTemporaryWriter(pid_t process); // 0: none
void RemoveTemporaries();

// Opens path.tmp.<pid> with `mode`, lets write(FILE*) fill it (it returns false on a failed
// write) and renames it to `path`. False when opening, writing, closing or renaming fails; the
// temporary is then removed and errno tells the first failure.
template <class Writer>
bool WriteThroughTemporary(const char* path, const char* mode, Writer write) {
    const std::string temporary = std::string(path) + ".tmp." + std::to_string(getpid());
    errno = 0;
    HoldTemporary(temporary);
    struct Release {
        const std::string& path;
        ~Release() { ReleaseTemporary(path); }
    } release{temporary};
    FILE* f = std::fopen(temporary.c_str(), mode);
    if (f == nullptr) return false;
    bool ok = write(f) && std::ferror(f) == 0;
    int failure = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && std::rename(temporary.c_str(), path) == 0) return true;
    if (ok) failure = errno;
    std::remove(temporary.c_str());
    errno = failure;
    return false;
}

// A result file of the run, written as above; a failure ends the run (exit 301) with the line
// `failure`, the file's name and the reason: "# Error: cannot write D/x (No space left on
// device)".
constexpr char kCannotWriteText[] = "# Error: cannot write";
template <class Writer>
void WriteResultFile(const std::string& path, const char* mode, Writer write,
                     const char* failure = kCannotWriteText);
// The same with the file's whole content given.
void WriteResultFile(const std::string& path, const std::string& content,
                     const char* failure = kCannotWriteText);
// Appends one line (its end included) to a log kept across runs ("Total_time"): one write to a
// file opened for appending, so that concurrent runs never mix their lines; a failure ends the
// run (exit 301) as above.
void AppendResultLine(const std::string& path, const std::string& line,
                      const char* failure = kCannotWriteText);
// Whether a file can be created in `folder`: a probe file is made and removed. False with the
// reason in `why`.
bool FolderWritable(const std::string& folder, std::string& why);

[[noreturn]] void ResultFileFailed(const char* failure, const std::string& path, int error);

template <class Writer>
void WriteResultFile(const std::string& path, const char* mode, Writer write, const char* failure) {
    if (!WriteThroughTemporary(path.c_str(), mode, write)) ResultFileFailed(failure, path, errno);
}
