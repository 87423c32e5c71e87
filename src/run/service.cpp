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

namespace {

// A local worker gets its next ion ahead, while it simulates one: it never waits for the master
// (whose sends to it never wait either); with its ions' messages sent in groups, the ions of a
// group and the one after it. PVM and MPI slaves get one at a time.
void StartSchedule(Schedule& schedule, const Link& link, const SlaveTable& slaves,
                   const Exchange& exchange, int ions) {
    if (schedule.Order != ServiceOrder::Numbered) return;
    BeginWindow(schedule.Window, schedule.WindowSize, uint32_t(ions));
    const int ahead = TakesWorkAhead(link) ? exchange.Group + 1 : 1;
    for (int k = 0; k < ahead; ++k)
        schedule.Idle.insert(schedule.Idle.end(), slaves.tids.begin(), slaves.tids.end());
}

bool Served(const Schedule& schedule, const Simulation& sim) {
    if (schedule.Order == ServiceOrder::Numbered) return WindowDone(schedule.Window);
    return sim.Tally.IonNumber > unsigned(sim.Block.NumberOfImplants);
}

// The slave whose result alone is awaited (0: any). In a rotation, the slave whose turn it is;
// a slave that has died leaves the rotation at its turn.
int Awaited(Schedule& schedule, const SlaveTable& slaves) {
    if (schedule.Order != ServiceOrder::Rotation || slaves.tids.empty()) return 0;
    schedule.Turn %= slaves.tids.size();
    return slaves.tids[schedule.Turn];
}

// Slaves that have left the table lose the numbered ions they held and their free places.
void DropLeavers(Schedule& schedule, const SlaveTable& slaves) {
    if (schedule.Order != ServiceOrder::Numbered) return;
    for (IonSlot& slot : schedule.Window.Slots)
        if (slot.Status == IonSlot::kHeld && !slaves.Contains(slot.Holder))
            Lose(schedule.Window, slot.Holder); // all it held
    std::vector<int>& idle = schedule.Idle;
    idle.erase(
        std::remove_if(idle.begin(), idle.end(), [&](int tid) { return !slaves.Contains(tid); }),
        idle.end());
}

// Takes the result `sender` sent and the rest of its ion's messages. In turn, the ion is
// accounted and the slave answered at once; a numbered ion waits in its slot. A slave that
// does not finish its messages leaves the table, its ion not accounted.
void Take(Schedule& schedule, Simulation& sim, Link& link, SlaveTable& slaves, SlaveWatch& watch,
          Exchange& exchange, int sender, Message& result) {
    if (schedule.Order != ServiceOrder::Numbered) {
        if (!ReceiveIonResult(sim, link, sender, result, exchange)) { // died in its cycle
            sim.Tally.DamageMap.ResetIonGrids(); // what it had sent is not accounted
            DropInCycle(link, slaves, watch, sender);
            return;
        }
        ++schedule.Turn;
        RecordIon(sim);
        SendHistogramAndDamageState(sim, link, sender, exchange);
        return;
    }
    IonSlot* slot = HeldBy(schedule.Window, sender);
    if (!slot) return; // out of step: dropped when found dead
    std::swap(slot->Result[0], result);
    if (!ReceiveIonMessages(link, sender, slot->Result)) { // died in its cycle
        DropInCycle(link, slaves, watch, sender);
        DropLeavers(schedule, slaves);
        return;
    }
    MarkArrived(schedule.Window, *slot);
    schedule.Idle.push_back(sender);
}

// Numbered ions: accounts the results the window lets through, in number order, then hands out
// what it can. False after an interrupt.
bool Advance(Schedule& schedule, Simulation& sim, Link& link, Exchange& exchange, int block) {
    if (schedule.Order != ServiceOrder::Numbered) return !InterruptRequested();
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

std::vector<int> Simulating(const Schedule& schedule, const SlaveTable& slaves) {
    if (schedule.Order != ServiceOrder::Numbered) return slaves.tids;
    std::vector<int> simulating;
    for (const IonSlot& slot : schedule.Window.Slots)
        if (slot.Status == IonSlot::kHeld) simulating.push_back(slot.Holder);
    return simulating;
}

} // namespace

Schedule ScheduleFor(int window, bool rotation) {
    Schedule schedule;
    schedule.Order = window > 0 ? ServiceOrder::Numbered
                     : rotation ? ServiceOrder::Rotation
                                : ServiceOrder::Arrival;
    schedule.WindowSize = uint32_t(std::max(window, 0));
    return schedule;
}

std::vector<int> ServeBlock(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                            SlaveWatch& watch, Schedule& schedule, int block) {
    StartSchedule(schedule, link, slaves, exchange, sim.Block.NumberOfImplants);
    const bool numbered = schedule.Order == ServiceOrder::Numbered;
    if (numbered) watch.Window = &schedule.Window; // only a holder owes a result
    Message result;
    bool going = Advance(schedule, sim, link, exchange, block);
    while (going && !Served(schedule, sim)) {
        int failed = 0, code = 0;
        std::string message;
        const int sender = NextResult(link, slaves, result, failed, code, message, watch,
                                      Awaited(schedule, slaves), numbered);
        DropLeavers(schedule, slaves);
        if (sender != kTurnLost) { // lost: the next one in the rotation takes the turn
            StopOnFailure(sim, link, sender, failed, code, message, block);
            Take(schedule, sim, link, slaves, watch, exchange, sender, result);
        }
        going = Advance(schedule, sim, link, exchange, block);
    }
    if (!going) KillAll(link, slaves);
    watch.Window = nullptr;
    return Simulating(schedule, slaves);
}
