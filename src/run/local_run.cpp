#include "run/local_run.h"

#include <string>

#include "damage/damage.h"
#include "input/initialize.h"
#include "input/keywords.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run/ion.h"
#include "run/results.h"
#include "stats/hist.h"
#include "stats/profiles.h"
#include "stopping/nonlocal.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/library_rand.h"

void SetUpLocalRun(Simulation& sim, const char* parameterFile) {
    SetDefaults(sim);
    std::string program = "zorbex", file = parameterFile;
    char* argv[] = {program.data(), file.data(), nullptr};
    LoadParameters(sim, 2, argv);
    InitializeRun(sim, 2, argv, 1, 0);
    DescribeRun(sim, parameterFile, 1, "one process");
}

void RunBlockLocally(Simulation& sim, int index, int ions) {
    const SimulationBlock block = Simulations.GoTo(index + 1)->Data;
    SimulationBlock run = block;
    if (ions >= 0) run.NumberOfImplants = ions;
    BeginSimulationBlock(sim, run, index);
    while (sim.IonNumber <= unsigned(sim.NumberOfImplants)) {
        SimulateIon(sim);
        RecordIon(sim);
    }
    EndSimulationBlock(sim, index + 1);
}

void RunLocally(Simulation& sim) {
    for (int b = 0; b < Simulations.NumberOfElements(); ++b) RunBlockLocally(sim, b);
}

void ReleaseRunLists(Simulation& sim) {
    sim.ActiveParticles.Clear();
    sim.Finished.Clear();
    sim.Engine.Candidates.Clear();
    sim.Engine.Partners.Clear();
    sim.Engine.HitSites.Clear();
    // The current crystal and layer share their nodes with the lists below.
    for (auto* c = sim.CrystalList.NumberOfElements() ? sim.CrystalList.First() : nullptr; c;
         c = sim.CrystalList.Next()) {
        c->Data.ClearLists();
        delete[] c->Data.Density3D.Data;
    }
    sim.CrystalList.Clear();
    sim.CurrentCrystal = Crystal(0.5, 2.7155, NullVector, 0.1, 0.5);
    for (auto* l = Layers.NumberOfElements() ? Layers.First() : nullptr; l; l = Layers.Next())
        l->Data.Basis.Clear();
    Layers.Clear();
    sim.CurrentLayer = LayerBlock();
    Simulations.Clear();
    Atoms.Clear();
    for (Hist& h : Histograms) h.Records.Clear();
    for (Histogram3D& h : Histograms3D) h.Ions.Clear();
    NearAtoms.Clear();
    sim.Collision.Tables.Release();
    TheSTP.Release();
    TheDamage = Damage();
    SimultaneousCollisions = 0;
    CurrentLayerIndex = 0;
    LibrarySrand(1);
}
