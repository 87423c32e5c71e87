#include "support/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The lock files this process holds, by device and inode: a second lock of the same folder by
// this process (a run set up twice in one process) is its own.
std::set<std::pair<dev_t, ino_t>>& Held() {
    static std::set<std::pair<dev_t, ino_t>> held;
    return held;
}
} // namespace

bool LockFolder(const std::string& folder, std::string& holder) {
    holder.clear();
    const std::string path = folder + "/" + kFolderLockName;
    // Close-on-exec: the slaves this process starts do not hold it.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) == 0 && Held().count({info.st_dev, info.st_ino})) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        const ssize_t n = pread(fd, pid, sizeof(pid) - 1, 0);
        holder = n > 0 ? std::string(pid, size_t(n)) : "?";
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
            holder.pop_back();
        if (holder.empty()) holder = "?";
        close(fd);
        return false;
    }
    Held().insert({info.st_dev, info.st_ino});
    // Held until the process ends: the descriptor is never closed.
    const std::string mine = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, mine.data(), mine.size(), 0) < 0) {
        // The number is for the message of a second run only.
    }
    return true;
}
