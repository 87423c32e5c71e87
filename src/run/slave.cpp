#include "run/slave.h"

#include <fcntl.h>
#include <iostream>
#include <memory>
#include <pvm3.h>
#include <string>
#include <unistd.h>

#include "engine/ion_start.h"
#include "engine/trajectory.h"
#include "input/initialize.h"
#include "input/keywords.h"
#include "run/blocks.h"
#include "run/local_run.h"
#include "run/protocol.h"
#include "support/fatal.h"

namespace {
// The master, for the way out of a slave that stops.
Link* masterLink = nullptr;
int master = 0;

// A slave that stops on an error tells its master why (code and message), then ends. Under MPI
// it waits for the master, which prints the message and ends the job.
void TellMaster(int code, const char* message) {
    if (!masterLink) return;
    SendSlaveError(*masterLink, master, code, message);
    if (masterLink->Kind == LinkKind::Pvm) pvm_exit();
    if (masterLink->Kind == LinkKind::Mpi) {
        Message ignored; // the master's next word (or its end of the job)
        Receive(*masterLink, master, kTagStop, ignored);
    }
}
} // namespace

void RunPvmSlave(Simulation& sim, int parent) {
    pvm_mytid();
    pvm_setopt(PvmRoute, PvmRouteDirect); // task to task, as the master asks
    pvm_setopt(PvmFragSize, 262144);      // a grid in a few socket writes
    Link link;
    RunSlave(sim, link, parent);
    SetFatalHook(nullptr);
    pvm_exit();
}

void RunMpiSlave() {
    // Only the master's console: what a slave says that matters travels as its error message.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    Link link;
    link.Kind = LinkKind::Mpi;
    // Each block on a record of its own, as a slave process of PVM would start it.
    do {
        link.EndedBy = 0;
        auto sim = std::make_unique<Simulation>();
        RunSlave(*sim, link, 0);
        ResetRun(*sim);
    } while (link.EndedBy == kTagEndBlock);
    SetFatalHook(nullptr);
}

void RunSlave(Simulation& sim, Link& link, int parent) {
    std::cout.flush();
    masterLink = &link;
    master = parent;
    SetFatalHook(TellMaster);
    // The ion table and other progress lines of a slave are for no one: only what it says on
    // standard error reaches the master (and is shown when the slave fails).
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);

    // The parameter file as the master read it.
    std::string name, text;
    SlaveTerms terms;
    if (!ReceiveParameters(link, parent, name, text, terms)) return; // master gone
    SetDefaults(sim);
    const ParameterSet set = ParametersOf(sim);
    LoadParametersFromText(set, name.c_str(), text);
    InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, name.c_str(), 1, 0);

    int seed1, seed2, block;
    bool alone = false;
    if (!ReceiveStart(link, parent, seed1, seed2, block, alone)) return;
    Init(sim.Ion.Rng, uint32_t(seed1), seed2);
    if (block < 0 || size_t(block) >= sim.Simulations.size()) return;
    BeginSimulationBlock(sim, sim.Simulations[size_t(block)], block);
    const Transport transport = TransportOf(sim);
    if (terms.Window > 0) {
        // Numbered ions: each on its own streams, from the state the master sends with it.
        uint32_t number = 0;
        int held = 0; // ions whose messages wait to go with the next one's
        while (ReceiveAssignment(sim, link, parent, terms, number)) {
            StartIonAfresh(sim.Model, sim.Ion, sim.Tally.DamageMap, sim.Run, block, number);
            SimulateIon(transport);
            if (!SendNumberedIon(sim, link, parent, terms, held)) break;
        }
        return;
    }
    if (alone) {
        for (unsigned int ion = 1;; ++ion) {
            SimulateIon(transport);
            if (!AloneExchange(sim, link, parent, ion)) break;
        }
        return;
    }
    for (;;) {
        SimulateIon(transport);
        if (!SlaveExchange(sim, link, parent, terms)) break; // the master has gone: end too
    }
}
