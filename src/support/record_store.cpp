/*
 * Moves byte ranges between memory and an unnamed temporary file, at offsets the caller gives.
 * RecordStore opens the file at its first full block, appends later blocks and reads them back by
 * position. Failures to open, write or read end in Fatal, so callers get no error value.
 */
#include "support/record_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/fatal.h"

namespace {
// An unnamed file in `folder`: O_TMPFILE where the file system has it, else a named one removed
// at once.
int UnnamedFile(const std::string& folder) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/.zorbex-records.XXXXXX";
    fd = mkostemp(&name[0], O_CLOEXEC);
    // mkostemp has put the real name into the string; the open descriptor keeps the file usable
    // once the name is gone.
    if (fd >= 0) unlink(name.c_str());
    return fd;
}
} // namespace

int OpenSpillFile() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    for (const std::string& folder : {std::string("."), std::string(tmp && tmp[0] ? tmp : "/tmp")})
        if (const int fd = UnnamedFile(folder); fd >= 0) return fd;
    Fatal(ExitCode::kCannotWrite,
          "# Error: no temporary file for the records of a tally can be made in the current "
          "folder or in %s (%s)",
          tmp && tmp[0] ? tmp : "/tmp", std::strerror(errno));
}

void WriteSpill(int fd, const void* data, size_t bytes, size_t offset) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk.
        if (n <= 0)
            Fatal(ExitCode::kCannotWrite,
                  "# Error: cannot write the records of a tally to their temporary file (%s)",
                  std::strerror(n < 0 ? errno : ENOSPC));
        // A short write continues where it stopped: 4096 of 8192 bytes written leaves 4096 to go,
        // 4096 further on.
        p += n;
        bytes -= size_t(n);
        offset += size_t(n);
    }
}

void ReadSpill(int fd, void* data, size_t bytes, size_t offset) {
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
        const ssize_t n = pread(fd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Here 0 means end of file before the requested bytes were all read.
        if (n <= 0)
            Fatal(ExitCode::kCannotWrite,
                  "# Error: cannot read the records of a tally back from their temporary file "
                  "(%s)",
                  n < 0 ? std::strerror(errno) : "it is shorter than written");
        p += n;
        bytes -= size_t(n);
        offset += size_t(n);
    }
}

void CloseSpill(int fd) {
    close(fd);
}
