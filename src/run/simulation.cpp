#include "run/simulation.h"

#include <cstdlib>

namespace {
Simulation* theSimulation = nullptr;
void DestroySimulation() {
    delete theSimulation;
    theSimulation = nullptr;
}
} // namespace

Simulation& TheSimulation() {
    if (theSimulation == nullptr) {
        theSimulation = new Simulation();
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
