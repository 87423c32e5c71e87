#include "run/slave.h"

#include <iostream>
#include <pvm3.h>

#include "run/blocks.h"
#include "run/ion.h"
#include "run/protocol.h"
#include "support/fatal.h"

void RunSlave(Simulation& sim, int parent) {
    std::cout.flush();
    pvm_mytid();
    pvm_setopt(PvmRoute, PvmRouteDirect);                    // task to task, as the master asks
    pvm_setopt(PvmFragSize, 262144);                         // a grid in a few socket writes
    if (WaitForMessage(parent, kTagStart) < 0) FatalExit(0); // the master has gone
    int seed1, seed2, block;
    ReceiveStart(seed1, seed2, block);
    Init(sim.Rng, uint32_t(seed1), seed2);
    auto* node = Simulations.NumberOfElements() ? Simulations.GoTo(block + 1) : nullptr;
    if (node == nullptr) FatalExit(0);
    BeginSimulationBlock(sim, node->Data, block);
    for (;;) {
        SimulateIon(sim);
        if (!SlaveExchange(sim, parent)) break; // the master has gone: end too
    }
    pvm_exit();
    FatalExit(0);
}
