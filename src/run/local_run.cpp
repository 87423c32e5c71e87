/*
 * Drives a simulation inside the calling process: it loads the parameters, simulates and accounts
 * ions one after another, and clears the record for another use. SetUpLocalRun has to come first,
 * because the block functions take their blocks from sim.Simulations. ResetRun empties that list,
 * so a further run on the same record needs a new set-up before it.
 */
#include "run/local_run.h"

#include <string>

#include "damage/damage.h"
#include "engine/trajectory.h"
#include "input/initialize.h"
#include "input/keywords.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run/results.h"
#include "stats/hist.h"
#include "stats/profiles.h"
#include "stopping/nonlocal.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/library_rand.h"

void SetUpLocalRun(Simulation& sim, const char* parameterFile) {
    SetDefaults(sim);
    // LoadParameters takes a main-style argv of writable strings, so both words are held in local
    // strings that outlive the call, and a null ends the array.
    std::string program = "zorbex", file = parameterFile;
    char* argv[] = {program.data(), file.data(), nullptr};
    const ParameterSet set = ParametersOf(sim);
    LoadParameters(set, 2, argv);
    InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, parameterFile, 1, 0);
    DescribeRun(sim, parameterFile, 1, "one process");
}

void RunBlockLocally(Simulation& sim, int index, int ions) {
    const SimulationBlock block = sim.Simulations.at(size_t(index));
    SimulationBlock run = block;
    // The override goes into a copy, so the block list keeps its own count and a later call with
    // negative ions still finds it.
    if (ions >= 0) run.NumberOfImplants = ions;
    BeginSimulationBlock(sim, run, index);
    const Transport transport = TransportOf(sim);
    while (sim.Tally.IonNumber <= unsigned(sim.Block.NumberOfImplants)) {
        SimulateIon(transport);
        RecordIon(sim);
    }
    // The block is numbered from 1 here but from 0 in BeginSimulationBlock.
    EndSimulationBlock(sim, index + 1);
}

void RunLocally(Simulation& sim) {
    for (int b = 0; b < int(sim.Simulations.size()); ++b) RunBlockLocally(sim, b);
}

void ResetRun(Simulation& sim) {
    IonState& ion = sim.Ion;
    ion.ActiveParticles.clear();
    ion.Finished.clear();
    ion.HitSites.clear();
    ion.Search.Candidates.clear();
    ion.Search.NearAtoms.clear();
    ion.LayerIndex = 0;
    ion.CurrentLayer = nullptr;
    ion.CurrentCrystal = nullptr;
    ion.Signs = LibraryRandState();
    sim.Engine.Step.Partners.clear();
    sim.Model.Release();
    sim.Simulations.clear();
    for (Hist& h : sim.Tally.Histograms) h.Records.Clear();
    for (Histogram3D& h : sim.Tally.Histograms3D) h.Ions.Clear();
    sim.Tables.Nuclear.Release();
    sim.Tables.NonLocal.Release();
    sim.Tally.DamageMap = Damage();
    sim.Tally.Engine.SimultaneousCollisions = 0;
}
