// Runs a parameter file in one process, as the tests do (no PVM): every block with at most
// IONS ions (all when not given), then the joining of dose zones. For the input fuzzer
// (tools/fuzz-input.py) and for debugging; its exit status is the program's.
#include <cstdlib>
#include <iostream>

#include "run/blocks.h"
#include "run/local_run.h"
#include "run/simulation.h"
#include "support/vector.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: zorbex_run_file FILE [IONS]\n";
        return 2;
    }
    Simulation& sim = TheSimulation();
    SetUpLocalRun(sim, argv[1]);
    const int cap = argc > 2 ? std::atoi(argv[2]) : -1;
    for (int b = 0; b < int(sim.Simulations.size()); ++b) {
        const int ions = sim.Simulations[b + 1 - 1].NumberOfImplants;
        RunBlockLocally(sim, b, cap >= 0 && cap < ions ? cap : -1);
    }
    JoinSplitting(sim);
    ResetRun(sim);
    return 0;
}
