#include "run/simulation.h"

#include <cstdlib>
#include <new>

#include "support/fatal.h"

namespace {
Simulation* theSimulation = nullptr;
void DestroySimulation() {
    theSimulation->~Simulation();
    std::free(theSimulation);
    theSimulation = nullptr;
}
} // namespace

Simulation& TheSimulation() {
    if (theSimulation == nullptr) {
        // The record is about 11 MB, most of it grids and tables a run may never touch. calloc
        // gives it zeroed (fresh pages from the system, which cost nothing until used) where
        // value-initialization would write every byte: 30-40 ms at each process's start. The
        // bytes are those of `new Simulation()`: zero, then each member's initializer.
        void* memory = std::calloc(1, sizeof(Simulation));
        if (memory == nullptr) Fatal(ExitCode::kNoMemory, "# Error: no memory for the run");
        theSimulation = new (memory) Simulation;
        std::atexit(DestroySimulation);
    }
    return *theSimulation;
}

void SetDefaults(Simulation& sim) {
    sim.Run = RunParameters();
    sim.Tables.Nuclear.Screening = ScreeningCodes();
    sim.Ion.Search.MinMiss = 1e10;
    sim.Ion.PartnersFound = 0;
    sim.Ion.RotatedCrystal = nullptr;
}
