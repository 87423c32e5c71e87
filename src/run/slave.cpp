#include "run/slave.h"

#include <fcntl.h>
#include <iostream>
#include <pvm3.h>
#include <string>
#include <unistd.h>

#include "engine/trajectory.h"
#include "input/initialize.h"
#include "input/keywords.h"
#include "run/blocks.h"
#include "run/protocol.h"
#include "support/fatal.h"

namespace {
int master = 0;

// A slave that stops on an error tells its master why (code and message), then ends.
void TellMaster(int code, const char* message) {
    SendSlaveError(master, code, message);
    pvm_exit();
}

// The end of a slave whose master has gone, or has nothing for it.
[[noreturn]] void Leave() {
    SetFatalHook(nullptr);
    pvm_exit();
    FatalExit(0);
}
} // namespace

void RunSlave(Simulation& sim, int parent) {
    std::cout.flush();
    pvm_mytid();
    pvm_setopt(PvmRoute, PvmRouteDirect); // task to task, as the master asks
    pvm_setopt(PvmFragSize, 262144);      // a grid in a few socket writes
    master = parent;
    SetFatalHook(TellMaster);
    // The ion table and other progress lines of a slave are for no one: only what it says on
    // standard error reaches the master (and is shown when the slave fails).
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);

    // The parameter file as the master read it.
    if (WaitForMessage(parent, kTagParameters) < 0) Leave(); // the master has gone
    std::string name, text;
    ReceiveParameters(name, text);
    SetDefaults(sim);
    const ParameterSet set = ParametersOf(sim);
    LoadParametersFromText(set, name.c_str(), text);
    InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, name.c_str(), 1, 0);

    if (WaitForMessage(parent, kTagStart) < 0) Leave();
    int seed1, seed2, block;
    ReceiveStart(seed1, seed2, block);
    Init(sim.Ion.Rng, uint32_t(seed1), seed2);
    auto* node = sim.Simulations.NumberOfElements() ? sim.Simulations.GoTo(block + 1) : nullptr;
    if (node == nullptr) Leave();
    BeginSimulationBlock(sim, node->Data, block);
    const Transport transport = TransportOf(sim);
    for (;;) {
        SimulateIon(transport);
        if (!SlaveExchange(sim, parent)) break; // the master has gone: end too
    }
    Leave();
}
