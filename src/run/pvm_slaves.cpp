/*
 * Turns a list of hosts into running PVM slave tasks. ReadLoadFile reduces the list to one entry
 * per host name with a positive count, and StartSlaves spawns these host by host and gathers the
 * task ids in a SlaveTable, which can later be searched and shrunk by id. StartSlaves connects to
 * the daemon first, then sets routing, environment and output options, because a spawned task gets
 * what was set before its spawn. A host that fails to start costs a message, while a list with no
 * usable host ends the run.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <pvm3.h>
#include <string>
#include <unistd.h>

#include "run/message.h"
#include "run/pvm_daemon.h"
#include "run/pvm_files.h"
#include "run/slaves.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/warning.h"

namespace {
// Null means there is no text for the code, and StartSlaves then prints the number. PvmNoFile is
// left to StartSlaves, whose message adds the executable's path. The texts open with a line break
// because the "# Starting" line is still unfinished.
const char* SpawnError(int code) {
    switch (code) {
    case PvmBadParam:
        return "\n\tInvalid argument";
    case PvmNoHost:
        return "\n\tUnknown host";
    case PvmNoMem:
        return "\n\tNot enough memory on host";
    case PvmSysErr:
        return "\n\tpvmd not responding";
    case PvmOutOfRes:
        return "\n\tOut of resources";
    default:
        return nullptr;
    }
}

// Messages go straight from task to task rather than through the daemons (their contents are
// unchanged); a grid-sized message crosses one socket instead of three.
// Large fragments: a grid (176 kB) then travels in a few socket writes instead of forty.
void DirectRouting() {
    pvm_setopt(PvmRoute, PvmRouteDirect);
    pvm_setopt(PvmFragSize, 262144);
}

// The slaves start in the daemon's directory: they need this run's directory and tables.
void ExportEnvironment() {
    char cwd[PATH_MAX];
    // If getcwd fails, a ZORBEX_DIRECTORY already in the environment stays as it is.
    if (getcwd(cwd, sizeof(cwd))) setenv("ZORBEX_DIRECTORY", cwd, 1);
    // PVM_EXPORT is a colon-separated list of variable names that PVM copies to the tasks it
    // spawns. The user's own names are kept in front: DISPLAY becomes
    // DISPLAY:EDTDIR:TABLES3DDIR:ZORBEX_DIRECTORY.
    std::string exported = "EDTDIR:TABLES3DDIR:ZORBEX_DIRECTORY";
    if (const char* user = std::getenv("PVM_EXPORT"); user && user[0])
        exported = std::string(user) + ":" + exported;
    setenv("PVM_EXPORT", exported.c_str(), 1);
}
} // namespace

bool SlaveTable::Contains(int tid) const {
    return std::find(tids.begin(), tids.end(), tid) != tids.end();
}

void SlaveTable::Remove(int tid) {
    // An id that is not in the table leaves it unchanged; the others keep their order.
    tids.erase(std::remove(tids.begin(), tids.end(), tid), tids.end());
}

std::string ExecutablePath(const char* argv0) {
    char path[PATH_MAX];
    // readlink writes no terminating null, so one byte of the buffer is held back for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n > 0) {
        path[n] = '\0';
        return path;
    }
    // Without /proc the path comes from argv0, resolved against the current directory. When that
    // fails too, argv0 is returned as given. realpath allocates its result here, hence the free.
    char* resolved = realpath(argv0, nullptr);
    std::string result = resolved ? resolved : argv0;
    std::free(resolved);
    return result;
}

std::vector<HostEntry> ReadLoadFile(const char* path) {
    std::ifstream load(path);
    if (!load) {
        std::cerr << "# ERROR, I can not open the file \"" << path
                  << "\" (it lists the PVM hosts of a run; zorbex -j N FILE runs N slave "
                     "processes on this host without PVM)"
                  << std::endl;
        FatalExit(ExitCode::kCannotOpen);
    }
    std::vector<HostEntry> hosts;
    long total = 0;
    std::string host, countWord;
    // The file is read as pairs of words, so line breaks carry no meaning: ". 2 alpha 3" on one
    // line gives the same two entries as on two lines.
    while (load >> host) {
        if (!(load >> countWord)) {
            std::cerr << "# Error in \"" << path << "\": host " << host
                      << " has no number of processes" << std::endl;
            break;
        }
        char* end = nullptr;
        // strtol reports overflow through errno alone and does not reset it, so an old ERANGE
        // would reject a good count.
        errno = 0;
        const long count = std::strtol(countWord.c_str(), &end, 10);
        if (end == countWord.c_str() || *end != '\0' || errno == ERANGE) {
            // No later word can be trusted after a count that is not a whole number.
            std::cerr << "# Error in \"" << path << "\": host " << host << ": \"" << countWord
                      << "\" is not a whole number of processes; the rest of the file is not read"
                      << std::endl;
            break;
        }
        // A count of 0 switches a host off without a message.
        if (count == 0) continue;
        if (host.size() > 255) {
            std::cerr << "# Error in \"" << path << "\": a host name of " << host.size()
                      << " characters (at most 255); the entry is skipped" << std::endl;
            continue;
        }
        if (count < 0) {
            std::cerr << "# Error in \"" << path << "\": host " << host << ": " << count
                      << " processes; the entry is skipped" << std::endl;
            continue;
        }
        // At most 99 processes per block in all.
        const long granted = std::min(count, long(kMaxSlaves) - std::min(total, long(kMaxSlaves)));
        // With a limit of 99 and 90 already granted, a request for 20 gets 9. A later host then
        // gets 0: it is warned about and left out of the list.
        if (granted < count)
            Warn("\"%s\": host %s asks for %ld processes; at most %d are started in all, so %ld "
                 "here",
                 path, host.c_str(), count, kMaxSlaves, granted);
        total += granted;
        if (granted == 0) continue;
        auto same = std::find_if(hosts.begin(), hosts.end(),
                                 [&](const HostEntry& e) { return e.Host == host; });
        if (same != hosts.end()) {
            same->Count += int(granted);
            Warn("\"%s\": host %s is listed more than once; its counts are added (%d processes)",
                 path, host.c_str(), same->Count);
        } else {
            hosts.push_back({host, int(granted)});
        }
    }
    // Entries read before a bad count are still used, so this ends the run only when none was
    // kept.
    if (hosts.empty())
        Fatal(ExitCode::kNoSlaves,
              "# Error: no slave can be started: \"%s\" names no host with a number of processes "
              "(lines such as \". 2\")",
              path);
    return hosts;
}

SlaveTable StartSlaves(const char* executable, char** arguments,
                       const std::vector<HostEntry>& hosts) {
    EnsureDaemon();
    DirectRouting();
    ExportEnvironment();
    // What the slaves print comes here as messages (kept, and shown when one fails) instead
    // of PVM's log, which nobody reads.
    pvm_setopt(PvmOutputTid, pvm_mytid());
    pvm_setopt(PvmOutputCode, kTagOutput);
    SlaveTable table;
    for (const HostEntry& entry : hosts) {
        std::cout << "# Starting " << entry.Count << " processes in " << entry.Host << std::flush;
        // PVM fills one slot per requested task, with a task id or a negative error code.
        std::vector<int> tids(size_t(entry.Count), 0);
        int started = pvm_spawn(const_cast<char*>(executable), arguments, PvmTaskHost,
                                const_cast<char*>(entry.Host.c_str()), entry.Count, tids.data());
        if (started > 0) {
            std::cout << Correct << std::endl;
            // A partial start comes here too: 3 started of 4 adds three ids, and the slot left
            // over holds an error code.
            for (int i = 0; i < started; ++i)
                if (tids[size_t(i)] > 0) table.tids.push_back(tids[size_t(i)]);
        } else {
            // A negative result means the call itself failed. With 0 started the reasons are in
            // the slots, and the first one speaks for all; it exists because ReadLoadFile keeps no
            // entry with a count below 1.
            int code = started < 0 ? started : tids[0];
            if (code == PvmNoFile) {
                std::cerr << "\n\tSpecified executable cannot be found:"
                          << "\n"
                          << executable;
            } else if (const char* message = SpawnError(code)) {
                std::cerr << message;
            } else {
                std::cerr << "\n\tError " << code;
            }
            std::cerr << std::endl;
            std::cout << Failed << std::endl;
        }
    }
    std::cout << "# Total slaves started : " << table.tids.size() << std::endl;
    return table;
}
