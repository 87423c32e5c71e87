/*
 * Keeps a fixed list of temporaries for removal on an abrupt exit, and ends the run when a result
 * file cannot be written. The list uses static storage and plain flags, because RemoveTemporaries
 * may run inside a signal handler, where allocating or locking is not allowed.
 */
#include "support/atomic_file.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <signal.h>

#include "support/fatal.h"

namespace {
// Slots of the held temporaries: a path, and whether it is held (set last, cleared first, so
// that a signal never reads a path being copied).
struct HeldPath {
    char Path[4096];
    volatile std::sig_atomic_t Held;
};
HeldPath held[kHeldTemporaries];
volatile pid_t writer = 0;
} // namespace

void HoldTemporary(const std::string& path) {
    // A path needs room for its terminator, so 4095 characters is the longest held; a longer one
    // is left out rather than cut, since a cut path could name another file.
    if (path.size() >= sizeof(HeldPath::Path)) return;
    for (HeldPath& slot : held)
        if (!slot.Held) {
            std::memcpy(slot.Path, path.c_str(), path.size() + 1);
            slot.Held = 1;
            return;
        }
}

void ReleaseTemporary(const std::string& path) {
    for (HeldPath& slot : held)
        if (slot.Held && path == slot.Path) {
            slot.Held = 0;
            return;
        }
}

void HoldTemporaryWriter(pid_t process) {
    writer = process;
}

void RemoveTemporaries() {
    // The test matters: kill with 0 would signal the whole process group, and with -1 every
    // process it may reach.
    if (writer > 0) kill(writer, SIGKILL); // it writes no more
    for (HeldPath& slot : held)
        if (slot.Held) unlink(slot.Path);
}

void ResultFileFailed(const char* failure, const std::string& path, int error) {
    // With errno at 0 the message would give success as the reason, so EIO stands in.
    Fatal(ExitCode::kCannotWrite, "%s %s (%s)", failure, path.c_str(),
          std::strerror(error ? error : EIO));
}

void WriteResultFile(const std::string& path, const std::string& content, const char* failure) {
    WriteResultFile(
        path, "wb",
        [&](FILE* f) {
            // Empty content passes too, as fwrite then returns 0, equal to the size.
            return std::fwrite(content.data(), 1, content.size(), f) == content.size();
        },
        failure);
}

void AppendResultLine(const std::string& path, const std::string& line, const char* failure) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) ResultFileFailed(failure, path, errno);
    const ssize_t n = write(fd, line.data(), line.size());
    // A short write sets no errno, so it is reported as a full disk.
    const int writeError = n == ssize_t(line.size()) ? 0 : (n < 0 ? errno : ENOSPC);
    const int closeError = close(fd) != 0 ? errno : 0;
    // The write error comes first, being the earlier failure.
    if (writeError || closeError)
        ResultFileFailed(failure, path, writeError ? writeError : closeError);
}

bool FolderWritable(const std::string& folder, std::string& why) {
    // The process number keeps concurrent runs apart, and O_EXCL below refuses a file that already
    // exists.
    const std::string probe = folder + "/.zorbex-probe." + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // One block, so that a full file system says so now rather than after the run.
    char block[4096] = {};
    const bool written = write(fd, block, sizeof block) == ssize_t(sizeof block);
    // Saved before close and unlink, which may change errno.
    const int error = errno;
    close(fd);
    unlink(probe.c_str());
    if (!written) why = std::strerror(error ? error : ENOSPC);
    return written;
}
