#include "run/pvm_daemon.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <pvm3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "run/pvm_files.h"
#include "support/fatal.h"

namespace {
bool connected = false;

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mark of a daemon started by zorbex: a file beside PVM's own daemon file holding the
// socket address that file held then (it names one daemon: a new one gets a new address).
std::string MarkFile() {
    const char* tmp = std::getenv("PVM_TMP");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/zorbex-pvmd." +
           std::to_string(unsigned(getuid()));
}

void MarkDaemon() {
    const std::string address = FileText(PvmDaemonFile());
    std::ofstream(MarkFile(), std::ios::trunc) << address;
}

bool MarkedDaemon() {
    const std::string mark = FileText(MarkFile());
    return !mark.empty() && mark == FileText(PvmDaemonFile());
}

// Tasks registered with the daemon other than this one.
int OtherTasks() {
    int count = 0;
    struct pvmtaskinfo* tasks = nullptr;
    if (pvm_tasks(0, &count, &tasks) < 0) return 0;
    const int self = pvm_mytid();
    int others = 0;
    for (int i = 0; i < count; ++i)
        if (tasks[i].ti_tid != self) ++others;
    return others;
}

// PVM's halt does not return once the daemon has gone (the library keeps trying to reach it),
// so a helper process asks for it and is ended when the daemon's file has disappeared.
void HaltDaemon() {
    std::cout.flush();
    std::fflush(nullptr);
    pid_t helper = fork();
    if (helper == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
        pvm_setopt(PvmAutoErr, 0);
        pvm_halt();
        _exit(0);
    }
    for (int wait = 0; wait < 100 && PvmDaemonRunning(); ++wait) usleep(50000);
    if (helper > 0) {
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, 0);
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) { // the daemon, our child if we started it
    }
    std::remove(MarkFile().c_str());
}
} // namespace

bool DaemonAnswers(int seconds) {
    if (!PvmDaemonRunning()) return true;
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return true;
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        dup2(null, STDOUT_FILENO);
        pvm_setopt(PvmAutoErr, 0);
        const int tid = pvm_mytid();
        if (tid >= 0) pvm_exit();
        _exit(tid >= 0 ? 0 : 1);
    }
    for (int wait = 0; wait < seconds * 20; ++wait) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return true; // it answered, or refused
        usleep(50000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

void EnsureDaemon() {
    if (geteuid() == 0 && std::getenv("PVM_ALLOW_ROOT") == nullptr)
        Fatal(ExitCode::kNoSlaves,
              "# Error: PVM refuses to run as root unless PVM_ALLOW_ROOT is set (for example "
              "PVM_ALLOW_ROOT=yes); zorbex -j N FILE runs N slave processes on this host without "
              "PVM");
    if (PvmDaemonRunning() && pvm_mytid() >= 0) {
        connected = true;
        return;
    }
    std::cout << "# No PVM daemon is running: starting one on this host" << std::endl;
    int status = pvm_start_pvmd(0, nullptr, 1);
    if (status < 0 || pvm_mytid() < 0) {
        const bool root = geteuid() == 0;
        Fatal(ExitCode::kNoSlaves, "# Error: the PVM daemon could not be started (%s)%s",
              PvmErrorText(status),
              root && !std::getenv("PVM_ALLOW_ROOT") ? "; as root, set PVM_ALLOW_ROOT=yes" : "");
    }
    connected = true;
    MarkDaemon();
}

void LeavePvm() {
    if (!connected) return;
    connected = false;
    // Tasks being killed leave the daemon's list in a moment.
    int others = OtherTasks();
    for (int wait = 0; wait < 20 && others > 0; ++wait) {
        usleep(50000);
        others = OtherTasks();
    }
    const bool halt = others == 0 && MarkedDaemon();
    pvm_exit();
    if (halt) HaltDaemon();
}
