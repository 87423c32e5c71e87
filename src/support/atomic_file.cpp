#include "support/atomic_file.h"

#include <cstring>
#include <fcntl.h>

#include "support/fatal.h"

void ResultFileFailed(const char* failure, const std::string& path, int error) {
    Fatal(ExitCode::kCannotWrite, "%s %s (%s)", failure, path.c_str(),
          std::strerror(error ? error : EIO));
}

void WriteResultFile(const std::string& path, const std::string& content, const char* failure) {
    WriteResultFile(
        path, "wb",
        [&](FILE* f) {
            return std::fwrite(content.data(), 1, content.size(), f) == content.size();
        },
        failure);
}

void AppendResultLine(const std::string& path, const std::string& line, const char* failure) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) ResultFileFailed(failure, path, errno);
    const ssize_t n = write(fd, line.data(), line.size());
    const int writeError = n == ssize_t(line.size()) ? 0 : (n < 0 ? errno : ENOSPC);
    const int closeError = close(fd) != 0 ? errno : 0;
    if (writeError || closeError)
        ResultFileFailed(failure, path, writeError ? writeError : closeError);
}

bool FolderWritable(const std::string& folder, std::string& why) {
    const std::string probe = folder + "/.zorbex-probe." + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // One block, so that a full file system says so now rather than after the run.
    char block[4096] = {};
    const bool written = write(fd, block, sizeof block) == ssize_t(sizeof block);
    const int error = errno;
    close(fd);
    unlink(probe.c_str());
    if (!written) why = std::strerror(error ? error : ENOSPC);
    return written;
}
