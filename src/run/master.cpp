#include "run/master.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <pvm3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/accounting.h"
#include "run/blocks.h"
#include "run/check.h"
#include "run/ion_window.h"
#include "run/progress.h"
#include "run/protocol.h"
#include "run/pvm_daemon.h"
#include "run/pvm_files.h"
#include "run/results.h"
#include "run/stop_signals.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/warning.h"

namespace {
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
    if (getcwd(cwd, sizeof(cwd))) setenv("ZORBEX_DIRECTORY", cwd, 1);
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
    tids.erase(std::remove(tids.begin(), tids.end(), tid), tids.end());
}

std::string ExecutablePath(const char* argv0) {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n > 0) {
        path[n] = '\0';
        return path;
    }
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
    while (load >> host) {
        if (!(load >> countWord)) {
            std::cerr << "# Error in \"" << path << "\": host " << host
                      << " has no number of processes" << std::endl;
            break;
        }
        char* end = nullptr;
        errno = 0;
        const long count = std::strtol(countWord.c_str(), &end, 10);
        if (end == countWord.c_str() || *end != '\0' || errno == ERANGE) {
            // No later word can be trusted after a count that is not a whole number.
            std::cerr << "# Error in \"" << path << "\": host " << host << ": \"" << countWord
                      << "\" is not a whole number of processes; the rest of the file is not read"
                      << std::endl;
            break;
        }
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
        std::vector<int> tids(size_t(entry.Count), 0);
        int started = pvm_spawn(const_cast<char*>(executable), arguments, PvmTaskHost,
                                const_cast<char*>(entry.Host.c_str()), entry.Count, tids.data());
        if (started > 0) {
            std::cout << Correct << std::endl;
            for (int i = 0; i < started; ++i)
                if (tids[size_t(i)] > 0) table.tids.push_back(tids[size_t(i)]);
        } else {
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

namespace {
// The slaves of the block being run, for the way out.
SlaveTable* running = nullptr;
Link* runningLink = nullptr;
bool pvmRun = true;  // the slaves come through PVM (not -j, not MPI)
bool mpiRun = false; // the slaves are the other MPI ranks

void KillAll(Link& link, SlaveTable& table) {
    for (int tid : table.tids) StopPeer(link, tid);
}

// On every way out of a master that stops (an error of its own, of a slave, a signal): its
// slaves are killed and the daemon halted when no one else uses it.
void StopSlaves(int code, const char*) {
    if (running && runningLink) KillAll(*runningLink, *running);
    running = nullptr;
    runningLink = nullptr;
    if (pvmRun) LeavePvm();
    if (mpiRun) MpiAbort(code); // every rank ends with the master
}

enum : int { kNoSlaveLeft = -1, kSlaveFailed = -2, kTerminated = -3, kTurnLost = -4 };

// The processor time this process has used, s.
double ProcessorSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// "# Slave NAME stopped with exit code N:" and the slave's own line, in one write: under mpirun
// each write of the master is forwarded on its own, and the launcher's abort notice could
// otherwise come between the two lines.
void SaySlaveStopped(const std::string& name, int code, const std::string& text) {
    std::string said =
        "# Slave " + name + " stopped with exit code " + std::to_string(code) + ":\n";
    if (!text.empty()) said += text + "\n";
    std::fputs(said.c_str(), stderr);
    std::fflush(stderr);
}

// MPI slaves outlive the block: each of `simulating` finishes the ion it is simulating, whose
// messages are taken and dropped, and every slave is told that the block is over.
void EndMpiBlock(Link& link, SlaveTable& table, const std::vector<int>& simulating) {
    Message dropped;
    for (int rank : table.tids) {
        if (std::find(simulating.begin(), simulating.end(), rank) != simulating.end())
            for (int tag : {kTagIonResult, kTagIonDamage, kTagIonDamage, kTagLateralRange})
                if (!Receive(link, rank, tag, dropped) && link.EndedBy == kTagSlaveError) {
                    int code = 0;
                    std::string text;
                    ReadSlaveError(dropped, code, text);
                    SaySlaveStopped(PeerName(link, rank), code, text);
                    Fatal(code, "# Error: the run stops: a slave failed at the end of a block");
                }
        Send(link, rank, kTagEndBlock, Message());
    }
}

// The slaves of one block: over PVM on the hosts of "load", forked on this host, or the other
// MPI ranks.
SlaveTable StartBlockSlaves(Link& link, const std::string& executable, char** argv,
                            const SlaveLaunch& launch) {
    if (launch.MpiCount > 0) {
        link.Kind = LinkKind::Mpi;
        SlaveTable table;
        for (int rank = 1; rank <= launch.MpiCount; ++rank) table.tids.push_back(rank);
        std::cout << "# Total slaves started : " << table.tids.size() << " (MPI ranks)"
                  << std::endl;
        return table;
    }
    if (launch.LocalCount == 0) {
        link.Kind = LinkKind::Pvm;
        return StartSlaves(executable.c_str(), argv + 1, launch.Hosts);
    }
    std::cout << "# Starting " << launch.LocalCount << " local processes" << std::flush;
    const int started = StartLocalSlaves(link, launch.LocalCount, executable.c_str());
    std::cout << (started > 0 ? Correct : Failed) << std::endl;
    SlaveTable table;
    for (const LocalPeer& peer : link.Peers) table.tids.push_back(peer.Id);
    std::cout << "# Total slaves started : " << table.tids.size() << std::endl;
    return table;
}

// The master's watch over its slaves' lives: when each was last heard from (a message, bytes
// waiting, or, for a local worker, processor time used) while it owed a result, and how many
// the block lost.
struct SlaveWatch {
    using Clock = std::chrono::steady_clock;
    double StallLimit = kDefaultStallLimit; // s of silence after which a slave is ended
    Clock::time_point NextCheck = Clock::now();
    std::map<int, Clock::time_point> Heard;
    std::map<int, unsigned long long> Ticks;
    const IonWindow* Window = nullptr; // numbered ions: only a slave holding one owes a result
    int Lost = 0;
    void HeardFrom(int tid) { Heard[tid] = Clock::now(); }
};

// Whether slave `tid` owes the master a result (a slave served in turn always does).
bool Owes(const SlaveWatch& watch, int tid) {
    if (!watch.Window) return true;
    for (const IonSlot& slot : watch.Window->Slots)
        if (slot.Status == IonSlot::kHeld && slot.Holder == tid) return true;
    return false;
}

// Whether slave `tid` has been silent beyond the limit while it owed a result.
bool Stalled(Link& link, SlaveWatch& watch, int tid) {
    const auto now = SlaveWatch::Clock::now();
    const unsigned long long ticks = PeerProcessorTicks(link, tid);
    const bool working = ticks != watch.Ticks[tid]; // a local worker computing (tables, an ion)
    watch.Ticks[tid] = ticks;
    if (!Owes(watch, tid) || working || MessageWaiting(link, tid) ||
        watch.Heard.find(tid) == watch.Heard.end()) {
        watch.Heard[tid] = now;
        return false;
    }
    return std::chrono::duration<double>(now - watch.Heard[tid]).count() > watch.StallLimit;
}

// Looks at every slave's life: one found dead, or silent beyond the stall limit, leaves the table
// (with what it said last shown). Returns 0 when the wait goes on; kSlaveFailed (with `failed`,
// `code`, `message`) for a slave whose error came just before its end, or a local one that
// ended with an exit status without a word; kTurnLost when `only` left, or any when
// `reportLoss`; kNoSlaveLeft when none is left.
int CheckSlaves(Link& link, SlaveTable& table, int& failed, int& code, std::string& message,
                SlaveWatch& watch, int only, bool reportLoss) {
    for (int tid : std::vector<int>(table.tids)) {
        const bool alive = PeerAlive(link, tid);
        if (alive && !Stalled(link, watch, tid)) continue;
        ProgressBeforeOutput();
        if (alive) {
            if (StallEndsJob(link))
                Fatal(ExitCode::kNoSlaves,
                      "# Error: slave %s has sent nothing for %g s: it is stopped or hung "
                      "(--stall-limit sets the wait)",
                      PeerName(link, tid).c_str(), watch.StallLimit);
            std::cerr << "# Slave " << PeerName(link, tid) << " has sent nothing for "
                      << watch.StallLimit
                      << " s: it is stopped or hung, and is ended (--stall-limit sets the wait)"
                      << std::endl;
            EndStalledPeer(link, tid);
        } else {
            Message last;
            if (TakeLastError(link, tid, last)) { // its error, sent just before it went
                ReadSlaveError(last, code, message);
                failed = tid;
                return kSlaveFailed;
            }
            int status = 0, signal = 0;
            const bool ended = PeerEndedOfItself(link, tid, status, signal);
            if (ended && status != 0) {
                code = status;
                message =
                    "# (it ended with exit status " + std::to_string(status) + " without a word)";
                failed = tid;
                return kSlaveFailed;
            }
            std::cerr << "# Slave " << PeerName(link, tid) << " has ended";
            if (signal != 0) std::cerr << " (signal " << signal << ")";
            std::cerr << std::endl;
        }
        ShowPeerOutput(link, tid);
        StopPeer(link, tid);
        table.Remove(tid);
        ++watch.Lost;
        if (tid == only) return table.tids.empty() ? kNoSlaveLeft : kTurnLost;
        if (reportLoss && !table.tids.empty()) return kTurnLost;
    }
    return table.tids.empty() ? kNoSlaveLeft : 0;
}

// A slave that did not finish sending an ion's messages: it has ended, or sent nothing more for
// the stall limit (MPI: the job ends). It leaves the table, and its ion is not accounted.
void DropInCycle(Link& link, SlaveTable& slaves, SlaveWatch& watch, int tid) {
    if (StallEndsJob(link))
        Fatal(ExitCode::kNoSlaves,
              "# Error: slave %s stopped in the middle of an ion's messages for %g s: it is "
              "stopped or hung (--stall-limit sets the wait)",
              PeerName(link, tid).c_str(), watch.StallLimit);
    ProgressBeforeOutput();
    if (PeerAlive(link, tid))
        std::cerr << "# Slave " << PeerName(link, tid) << " has sent nothing more of an ion's "
                  << "messages for " << watch.StallLimit
                  << " s: it is stopped or hung, and is ended; the ion is not accounted"
                  << std::endl;
    else
        std::cerr << "# Slave " << PeerName(link, tid)
                  << " has ended in the middle of an ion's messages; the ion is not accounted"
                  << std::endl;
    ShowPeerOutput(link, tid);
    EndStalledPeer(link, tid);
    slaves.Remove(tid);
    ++watch.Lost;
    // While the master waited on this one it read nobody else: the others' silence is the
    // master's, not theirs.
    for (int other : slaves.tids) watch.HeardFrom(other);
}

// Waits for the next ion result of a slave of this block (of `only` when set: a slave whose turn
// it is), looking at the slaves' lives (CheckSlaves) at least once a second however busy the
// others keep the master, and at once when nothing came for a second. A slave that stops on an
// error fills `code` and `message`.
int NextResult(Link& link, SlaveTable& table, Message& result, int& failed, int& code,
               std::string& message, SlaveWatch& watch, int only, bool reportLoss = false) {
    for (;;) {
        if (TerminationRequested()) return kTerminated;
        if (SlaveWatch::Clock::now() >= watch.NextCheck) {
            watch.NextCheck = SlaveWatch::Clock::now() + std::chrono::seconds(1);
            if (const int lost =
                    CheckSlaves(link, table, failed, code, message, watch, only, reportLoss))
                return lost;
        }
        int tag = 0;
        const int sender = ReceiveAny(link, table.tids, tag, result, only);
        if (sender < 0) Fatal(ExitCode::kNoSlaves, "# Error: PVM: %s", PvmErrorText(tag));
        if (sender == 0) { // nothing for a second, or a socket closed: look at once
            watch.NextCheck = SlaveWatch::Clock::now();
            continue;
        }
        watch.HeardFrom(sender);
        if (tag == kTagIonResult) return sender;
        if (tag == kTagSlaveError) {
            ReadSlaveError(result, code, message);
            failed = sender;
            return kSlaveFailed;
        }
        // Out of step: the slave is dropped when found dead.
    }
}
// Ends the run when the wait for a result ended with a failure, a signal or no slave left.
void StopOnFailure(Simulation& sim, Link& link, int sender, int failed, int code,
                   const std::string& message, int block) {
    if (sender < 0) ProgressEnd(); // the lines that follow end the run
    if (sender == kSlaveFailed) {
        // The slave's own line; the master ends with its code.
        SaySlaveStopped(PeerName(link, failed), code, message);
        if (message.empty()) ShowPeerOutput(link, failed); // what it printed instead
        Fatal(code, "# Error: the run stops in block %d (%u of %d ions accounted): a slave failed",
              block + 1, sim.Tally.IonNumber - 1, sim.Block.NumberOfImplants);
    }
    if (sender == kTerminated)
        Fatal(128 + SIGTERM, "# Terminated in block %d (%u of %d ions accounted)", block + 1,
              sim.Tally.IonNumber - 1, sim.Block.NumberOfImplants);
    if (sender == kNoSlaveLeft)
        Fatal(ExitCode::kNoSlaves,
              "# Error: no slave of block %d is left (%u of %d ions accounted)", block + 1,
              sim.Tally.IonNumber - 1, sim.Block.NumberOfImplants);
}

// A slave that died after its last result: the block is whole without it, but the loss is said
// and recorded (NextResult looks at the slaves' lives once a second; a short block ends first).
void CheckSlavesAtBlockEnd(Simulation& sim, Link& link, SlaveTable& slaves, SlaveWatch& watch,
                           int block) {
    if (InterruptRequested()) return;
    int failed = 0, code = 0;
    std::string message;
    const int sender = CheckSlaves(link, slaves, failed, code, message, watch, 0, false);
    if (sender == kSlaveFailed) StopOnFailure(sim, link, sender, failed, code, message, block);
}

// The slaves compute the tables that are not cached yet before their first ion, in silence (what
// they print is kept for their errors): the wait, seconds to minutes on a first run, is said here.
void SayTablesToCompute(const Simulation& sim) {
    // A table that cannot be made ends the run now, not in every slave.
    CheckTablesCanBeMade(
        TablesToMake(sim, sim.Tables.NonLocal.StoppingModel, sim.Tables.NonLocal.IonizationModel));
    const std::vector<std::string> missing =
        MissingTables(sim, sim.Tables.NonLocal.StoppingModel, sim.Tables.NonLocal.IonizationModel);
    if (missing.empty()) return;
    const bool one = missing.size() == 1;
    std::cout << "# " << missing.size() << (one ? " table is" : " tables are")
              << " not cached yet: the slaves compute " << (one ? "it" : "them")
              << " before their first ion (seconds to minutes; later runs read "
              << (one ? "it" : "them") << ")\n";
    PrintTableList(std::cout, missing, "#   ");
    std::cout.flush();
}

// The ions of a block served one result at a time: in arrival order, or in a fixed rotation
// (`ordered`). Returns the slaves left simulating an ion (all of them).
std::vector<int> ServeInTurn(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                             SlaveWatch& watch, bool ordered, int block) {
    Message result;
    size_t turn = 0; // ordered service: the index of the slave whose turn it is
    while (sim.Tally.IonNumber <= unsigned(sim.Block.NumberOfImplants)) {
        int failed = 0, code = 0;
        std::string message;
        // In ordered service the slaves are served in a fixed rotation: the slave whose turn
        // it is, and no other; a slave that has died leaves the rotation at its turn.
        if (ordered) turn = slaves.tids.empty() ? 0 : turn % slaves.tids.size();
        const int only = ordered && !slaves.tids.empty() ? slaves.tids[turn] : 0;
        int sender = NextResult(link, slaves, result, failed, code, message, watch, only);
        if (sender == kTurnLost) continue; // the next one in the rotation takes the turn
        StopOnFailure(sim, link, sender, failed, code, message, block);
        if (!ReceiveIonResult(sim, link, sender, result, exchange)) { // died in its cycle
            sim.Tally.DamageMap.ResetIonGrids(); // what it had sent is not accounted
            DropInCycle(link, slaves, watch, sender);
            continue;
        }
        ++turn;
        RecordIon(sim);
        SendHistogramAndDamageState(sim, link, sender, exchange);
        if (InterruptRequested()) {
            KillAll(link, slaves);
            break;
        }
    }
    return slaves.tids;
}

// The hand-out and accounting order of numbered ions (see IonWindow): ions go to slaves as they
// come free, results are accounted in the order of the ions' numbers.
struct NumberedSchedule {
    IonWindow Window;
    std::vector<int> Idle; // a free place with a slave per entry, longest free first
};

// A local worker gets its next ion ahead, while it simulates one: it never waits for the master
// (whose sends to it never wait either); with its ions' messages sent in groups, the ions of a
// group and the one after it. PVM and MPI slaves get one at a time.
void StartSchedule(NumberedSchedule& schedule, const Link& link, const SlaveTable& slaves,
                   const Exchange& exchange, uint32_t window, int ions) {
    BeginWindow(schedule.Window, window, uint32_t(ions));
    const int ahead = TakesWorkAhead(link) ? exchange.Group + 1 : 1;
    for (int k = 0; k < ahead; ++k)
        schedule.Idle.insert(schedule.Idle.end(), slaves.tids.begin(), slaves.tids.end());
}

// Accounts the results the window lets through, in number order, then hands out what it can;
// false after an interrupt.
bool Advance(Simulation& sim, Link& link, Exchange& exchange, NumberedSchedule& schedule,
             int block) {
    IonWindow& w = schedule.Window;
    for (;;) {
        while (IonSlot* slot = NextToFold(w)) {
            if (slot->Status == IonSlot::kArrived) {
                if (!UnpackIonMessages(sim, slot->Result, exchange))
                    Fatal(ExitCode::kNoSlaves,
                          "# Error: the messages of ion %u of block %d are damaged", slot->Number,
                          block + 1);
                RecordIon(sim);
            }
            MarkFolded(w);
            if (InterruptRequested()) return false;
        }
        if (schedule.Idle.empty() || !CanHandOut(w)) return true;
        const int slave = schedule.Idle.front();
        schedule.Idle.erase(schedule.Idle.begin());
        SendAssignment(sim, link, slave, exchange, HandOut(w, slave));
    }
}

// Slaves that have left the table lose the ions they held and their free places.
void DropLeavers(NumberedSchedule& schedule, const SlaveTable& slaves) {
    for (IonSlot& slot : schedule.Window.Slots)
        if (slot.Status == IonSlot::kHeld && !slaves.Contains(slot.Holder))
            Lose(schedule.Window, slot.Holder); // all it held
    std::vector<int>& idle = schedule.Idle;
    idle.erase(
        std::remove_if(idle.begin(), idle.end(), [&](int tid) { return !slaves.Contains(tid); }),
        idle.end());
}

// The ions of a block numbered: receive a result, take the rest of its messages into its slot,
// then account and hand out what the window allows. Returns the slaves left simulating an ion
// (after an interrupt).
std::vector<int> ServeNumbered(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                               SlaveWatch& watch, uint32_t window, int block) {
    NumberedSchedule schedule;
    StartSchedule(schedule, link, slaves, exchange, window, sim.Block.NumberOfImplants);
    IonWindow& w = schedule.Window;
    watch.Window = &w;
    Message result;
    bool going = Advance(sim, link, exchange, schedule, block);
    while (going && !WindowDone(w)) {
        int failed = 0, code = 0;
        std::string message;
        const int sender = NextResult(link, slaves, result, failed, code, message, watch, 0, true);
        DropLeavers(schedule, slaves);
        if (sender == kTurnLost) {
            going = Advance(sim, link, exchange, schedule, block);
            continue;
        }
        StopOnFailure(sim, link, sender, failed, code, message, block);
        IonSlot* slot = HeldBy(w, sender);
        if (!slot) continue; // out of step: dropped when found dead
        std::swap(slot->Result[0], result);
        if (!ReceiveIonMessages(link, sender, slot->Result)) { // died in its cycle
            DropInCycle(link, slaves, watch, sender);
            DropLeavers(schedule, slaves);
        } else {
            MarkArrived(w, *slot);
            schedule.Idle.push_back(sender);
        }
        going = Advance(sim, link, exchange, schedule, block);
    }
    std::vector<int> simulating;
    for (const IonSlot& slot : w.Slots)
        if (slot.Status == IonSlot::kHeld) simulating.push_back(slot.Holder);
    if (!going) KillAll(link, slaves);
    watch.Window = nullptr;
    return simulating;
}

// The exchange of a block with its slaves, each sent the parameters and its start (seeds drawn
// from the master's stream, the block, whether it is alone); the window W said when the ions are
// numbered.
Exchange StartSlaves(Simulation& sim, Link& link, const SlaveTable& slaves,
                     const SlaveLaunch& launch, const char* parameterFile, int window, int b) {
    Exchange exchange;
    exchange.Compact = launch.CompactExchange;
    sim.Output.Window = window;
    if (window > 0)
        std::cout << "# Ions numbered, window W = " << window
                  << ": the same files whatever the number of slaves" << std::endl;
    // One slave needs no reply to go on: it keeps the accounts its next ion depends on.
    exchange.Alone = exchange.Compact && window == 0 && slaves.tids.size() == 1;
    exchange.Group = IonGroup(window, int(slaves.tids.size()), TakesWorkAhead(link));
    for (int tid : slaves.tids) {
        int seed1 = int(30000.0 * Uniform(sim.Ion.Rng));
        int seed2 = int(30000.0 * Uniform(sim.Ion.Rng));
        SendParameters(link, tid, parameterFile, sim.ParameterText, launch.CompactExchange, window,
                       exchange.Group);
        SendStart(link, tid, seed1, seed2, b, exchange.Alone);
    }
    return exchange;
}

// What a block cost (Verbose On): bytes exchanged and the master's processor time per ion, the
// slaves' start and their rate after it.
void SayBlockCosts(const Simulation& sim, unsigned accounted, double masterSeconds,
                   double startSeconds, double restSeconds) {
    std::cout << "# Messages: " << double(sim.Output.BytesExchanged) / accounted
              << " bytes exchanged per ion" << std::endl;
    std::cout << "# Master: " << 1e3 * masterSeconds / accounted << " ms of processor time per ion"
              << std::endl;
    // The block's time includes starting its slaves (each reads its tables) and their
    // first ion; the rate after that is the one a longer block tends to.
    if (accounted > 1 && restSeconds > 0.0)
        std::cout << "# Slaves: first ion accounted after " << startSeconds << " s, then "
                  << (accounted - 1) / restSeconds << " ions/s" << std::endl;
}

// The slaves a run asks for (its workers, MPI ranks or the processes of "load").
int Workers(const SlaveLaunch& launch) {
    int workers = launch.LocalCount + launch.MpiCount;
    for (const HostEntry& host : launch.Hosts) workers += host.Count;
    return workers;
}

// How the slaves are served and over what, as Summary.json's "mode" says it.
std::string ServiceText(const SlaveLaunch& launch) {
    const std::string service =
        launch.Window == kWindowByBlock
            ? "ions numbered, each on the state of the ions W numbers before it, W = 1 + 1 % of "
              "the block's ions, at most " +
                  std::to_string(kDefaultWindow) + ": the same files for any number of slaves"
        : launch.Window > 0
            ? "ions numbered, each on the state of the ions " + std::to_string(launch.Window) +
                  " numbers before it: the same files for any number of slaves"
        : launch.Ordered ? "slaves served in a fixed rotation"
                         : "slaves served in arrival order";
    return service + (launch.MpiCount     ? " (MPI)"
                      : launch.LocalCount ? " (local processes)"
                                          : " (PVM)");
}

} // namespace

int BlockWindow(int window, int ions) {
    if (window != kWindowByBlock) return window;
    return std::min(kDefaultWindow, 1 + std::max(ions, 0) / 100);
}

std::string RunMaster(Simulation& sim, char** argv, const SlaveLaunch& launch) {
    const std::string executable = ExecutablePath(argv[0]);
    pvmRun = launch.LocalCount == 0 && launch.MpiCount == 0;
    mpiRun = launch.MpiCount > 0;
    SetFatalHook(StopSlaves);
    DescribeRun(sim, argv[1], Workers(launch), ServiceText(launch));
    SayTablesToCompute(sim);
    std::string stopped;
    int b = 0;
    for (const SimulationBlock& block : sim.Simulations) {
        BeginSimulationBlock(sim, block, b, false); // the slaves simulate
        Link link;
        link.Counted = &sim.Output.BytesExchanged;
        link.WaitLimit = launch.StallLimit;
        SlaveTable slaves = StartBlockSlaves(link, executable, argv, launch);
        link.NoWaitingToSend = TakesWorkAhead(link);
        running = &slaves;
        runningLink = &link;
        ProgressStart(b + 1, sim.Block.NumberOfImplants);
        const double blockProcessor = ProcessorSeconds();
        if (slaves.tids.empty())
            Fatal(ExitCode::kNoSlaves, "# Error: no slave of block %d could be started", b + 1);
        const int window = BlockWindow(launch.Window, sim.Block.NumberOfImplants);
        Exchange exchange = StartSlaves(sim, link, slaves, launch, argv[1], window, b);
        SlaveWatch watch;
        watch.StallLimit = launch.StallLimit;
        sim.Tally.DamageMap.Log = &exchange.Folded;
        const std::vector<int> simulating =
            window > 0 ? ServeNumbered(sim, link, slaves, exchange, watch, uint32_t(window), b)
                       : ServeInTurn(sim, link, slaves, exchange, watch, launch.Ordered, b);
        sim.Tally.DamageMap.Log = nullptr;
        CheckSlavesAtBlockEnd(sim, link, slaves, watch, b);
        sim.Output.SlavesLost = watch.Lost;
        sim.Output.RunSlavesLost += watch.Lost;
        ProgressEnd();
        ++b;
        const unsigned int accounted = sim.Tally.IonNumber - 1;
        const double masterSeconds = ProcessorSeconds() - blockProcessor;
        using Seconds = std::chrono::duration<double>;
        const auto served = std::chrono::steady_clock::now();
        const double startSeconds = Seconds(sim.Output.FirstIon - sim.Output.BlockStart).count();
        const double restSeconds = Seconds(served - sim.Output.FirstIon).count();
        EndSimulationBlock(sim, b);
        if (sim.Run.Verbose && accounted > 0)
            SayBlockCosts(sim, accounted, masterSeconds, startSeconds, restSeconds);
        sim.Output.BytesExchanged = 0;
        link.Counted = nullptr;
        if (mpiRun) EndMpiBlock(link, slaves, simulating);
        KillAll(link, slaves);
        running = nullptr;
        runningLink = nullptr;
        if (InterruptRequested()) {
            const int blocks = int(sim.Simulations.size());
            stopped = "block " + std::to_string(b) + " after " + std::to_string(accounted) +
                      " of " + std::to_string(sim.Block.NumberOfImplants) + " ions";
            if (b + 1 == blocks) stopped += ", block " + std::to_string(blocks) + " not run";
            if (b + 1 < blocks)
                stopped += ", blocks " + std::to_string(b + 1) + " to " + std::to_string(blocks) +
                           " not run";
            break;
        }
    }
    if (mpiRun) {
        Link ranks;
        ranks.Kind = LinkKind::Mpi;
        for (int rank = 1; rank <= launch.MpiCount; ++rank) Send(ranks, rank, kTagStop, Message());
    }
    SetFatalHook(nullptr);
    if (pvmRun) LeavePvm();
    return stopped;
}
