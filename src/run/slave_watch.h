// The master's watch over its slaves while a block's ions are served: when each was last heard
// from, which are found dead or stalled (and dropped from the table), and the wait for the next
// result.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "run/ion_window.h"
#include "run/message.h"
#include "run/slaves.h"
#include "run/transport.h"

// What a wait for a result can end with besides a sender.
enum : int { kNoSlaveLeft = -1, kSlaveFailed = -2, kTerminated = -3, kTurnLost = -4 };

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

// Looks at every slave's life: one found dead, or silent beyond the stall limit, leaves the table
// (with what it said last shown). Returns 0 when the wait goes on; kSlaveFailed (with `failed`,
// `code`, `message`) for a slave whose error came just before its end, or a local one that
// ended with an exit status without a word; kTurnLost when `only` left, or any when
// `reportLoss`; kNoSlaveLeft when none is left.
int CheckSlaves(Link& link, SlaveTable& table, int& failed, int& code, std::string& message,
                SlaveWatch& watch, int only, bool reportLoss);
// A slave that did not finish sending an ion's messages: it has ended, or sent nothing more for
// the stall limit (MPI: the job ends). It leaves the table, and its ion is not accounted.
void DropInCycle(Link& link, SlaveTable& slaves, SlaveWatch& watch, int tid);
// Waits for the next ion result of a slave of the block (of `only` when set: a slave whose turn
// it is), looking at the slaves' lives (CheckSlaves) at least once a second however busy the
// others keep the master, and at once when nothing came for a second. A slave that stops on an
// error fills `code` and `message`.
int NextResult(Link& link, SlaveTable& table, Message& result, int& failed, int& code,
               std::string& message, SlaveWatch& watch, int only, bool reportLoss = false);
