#include "run/service.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

#include "run/accounting.h"
#include "run/ion_window.h"
#include "run/progress.h"
#include "run/stop_signals.h"
#include "support/fatal.h"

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

void KillAll(Link& link, SlaveTable& table) {
    for (int tid : table.tids) StopPeer(link, tid);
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

namespace {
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

} // namespace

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
