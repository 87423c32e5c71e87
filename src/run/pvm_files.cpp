#include "run/pvm_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pvm3.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// PVM keeps its files in PVM_TMP when set, else /tmp.
std::string PvmTmpDir() {
    const char* env = std::getenv("PVM_TMP");
    return env && *env ? env : "/tmp";
}

std::string DaemonFileName() {
    return PvmTmpDir() + "/pvmd." + std::to_string(unsigned(getuid()));
}

bool ProcessGone(unsigned long pid) {
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process number of a name "pvmtmp<pid>.<n>"; 0 when the name is not of that form.
unsigned long PvmTmpPid(const char* name) {
    if (std::strncmp(name, "pvmtmp", 6) != 0) return 0;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(name + 6, &end, 10);
    if (end == name + 6 || pid > 0x7fffffffUL || *end != '.' || end[1] == '\0' ||
        std::strspn(end + 1, "0123456789") != std::strlen(end + 1))
        return 0;
    return pid;
}

// The daemon's file holds the path of its socket, /tmp/pvmtmp<daemon pid>.0, written after
// the socket is made. A daemon that was killed leaves the file behind, and a new daemon then
// refuses to start ("already running") until someone removes it by hand. The file is stale
// when the socket it names is gone or the process the socket is named after no longer runs.
// An empty file (a daemon starting) or another kind of address is left alone.
void RemoveStaleDaemonFile() {
    const std::string file = DaemonFileName();
    struct stat info;
    if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid())
        return;
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) return;
    char text[512] = {0};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    std::string socket(text, length);
    while (!socket.empty() && (socket.back() == '\n' || socket.back() == ' ')) socket.pop_back();
    if (socket.empty() || socket[0] != '/') return;
    bool stale = lstat(socket.c_str(), &info) != 0 && errno == ENOENT;
    if (!stale) {
        const size_t slash = socket.rfind('/');
        const unsigned long pid = PvmTmpPid(socket.c_str() + slash + 1);
        stale = pid != 0 && ProcessGone(pid);
    }
    if (stale) unlink(file.c_str());
}
} // namespace

void RemoveStalePvmFiles() {
    RemoveStaleDaemonFile();
    // PVM names each task's authentication file and socket /tmp/pvmtmp<pid>.<n> and leaves
    // them behind when the task is killed, as every slave is at the end of a block. Once
    // process numbers wrap around, a new task whose number matches such a file cannot register
    // with its daemon (or waits for it forever). Files of this user whose process is gone, or
    // whose number is this process's own before it has made any PVM call, are stale.
    const std::string dir = PvmTmpDir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(d)) {
        const unsigned long pid = PvmTmpPid(entry->d_name);
        if (pid == 0) continue;
        const std::string path = dir + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || info.st_uid != getuid()) continue;
        if (pid == static_cast<unsigned long>(self) || ProcessGone(pid)) unlink(path.c_str());
    }
    closedir(d);
}

std::string PvmDaemonFile() {
    return DaemonFileName();
}

bool PvmDaemonRunning() {
    return access(DaemonFileName().c_str(), F_OK) == 0;
}

const char* PvmErrorText(int code) {
    switch (code) {
    case PvmBadParam:
        return "invalid argument";
    case PvmSysErr:
        return "the PVM daemon does not respond";
    case PvmNoHost:
        return "unknown host";
    case PvmNoFile:
        return "no such executable";
    case PvmNoMem:
        return "not enough memory";
    case PvmNoParent:
        return "no parent task";
    case PvmOutOfRes:
        return "out of resources";
    case PvmNoTask:
        return "no such task";
    case PvmDupHost:
        return "a PVM daemon is already running";
    case PvmCantStart:
        return "the PVM daemon cannot be started";
    default:
        return "PVM error";
    }
}
