// How the master serves a block's ions to its slaves: one scheduler for the three orders (one
// result at a time in arrival order or a fixed rotation, numbered ions through a window), in one
// loop: wait for a result, take its messages, account it, reply or hand out the next ions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/ion_window.h"
#include "run/protocol.h"
#include "run/simulation.h"
#include "run/slave_watch.h"

// Ends every slave of the table.
void KillAll(Link& link, SlaveTable& table);
// "# Slave NAME stopped with exit code N:" and the slave's own line, in one write.
void SaySlaveStopped(const std::string& name, int code, const std::string& text);
// Ends the run when the wait for a result ended with a failure, a signal or no slave left.
void StopOnFailure(Simulation& sim, Link& link, int sender, int failed, int code,
                   const std::string& message, int block);
// A slave that died after its last result: the block is whole without it, but the loss is said
// and recorded.
void CheckSlavesAtBlockEnd(Simulation& sim, Link& link, SlaveTable& slaves, SlaveWatch& watch,
                           int block);
// The order in which a block's ions are handed out and accounted: results in arrival order, in a
// fixed rotation of the slaves, or numbered ions through a window (see IonWindow).
enum class ServiceOrder { Arrival, Rotation, Numbered };

// The scheduler of a block: whose result is awaited, what is handed out next, and which results
// are accounted now.
struct Schedule {
    ServiceOrder Order = ServiceOrder::Arrival;
    uint32_t WindowSize = 0; // Numbered: W
    size_t Turn = 0;         // Rotation: the index of the slave whose turn it is
    IonWindow Window;        // Numbered: the ions handed out and their results
    std::vector<int> Idle;   // Numbered: a free place with a slave per entry, longest free first
};

// Numbered ions through a window of `window` (> 0), else one result at a time, in a fixed
// rotation when `rotation`.
Schedule ScheduleFor(int window, bool rotation);
// Serves a block's ions: wait for a result, take it, account what the schedule lets through,
// reply or hand out the next ions. Returns the slaves left simulating an ion: all of them, or for
// numbered ions those holding one (after an interrupt).
std::vector<int> ServeBlock(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                            SlaveWatch& watch, Schedule& schedule, int block);
