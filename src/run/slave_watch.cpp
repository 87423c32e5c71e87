#include "run/slave_watch.h"

#include <iostream>
#include <vector>

#include "run/progress.h"
#include "run/protocol.h"
#include "run/pvm_files.h"
#include "run/stop_signals.h"
#include "support/fatal.h"

namespace {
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

} // namespace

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
               std::string& message, SlaveWatch& watch, int only, bool reportLoss) {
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
