// How the master serves a block's ions to its slaves: one result at a time (in arrival order or
// a fixed rotation) or numbered ions through a window; each loop reads: wait for a result, take
// its messages, account it, reply or hand out the next ions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The ions of a block served one result at a time: in arrival order, or in a fixed rotation
// (`ordered`). Returns the slaves left simulating an ion (all of them).
std::vector<int> ServeInTurn(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                             SlaveWatch& watch, bool ordered, int block);
// The ions of a block numbered (see IonWindow): handed out as slaves come free, accounted in the
// order of their numbers. Returns the slaves left simulating an ion (after an interrupt).
std::vector<int> ServeNumbered(Simulation& sim, Link& link, SlaveTable& slaves, Exchange& exchange,
                               SlaveWatch& watch, uint32_t window, int block);
