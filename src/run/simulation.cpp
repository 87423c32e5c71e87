#include "run/simulation.h"

#include <cstdlib>
#include <cstring>

List<SimulationBlock> Simulations;
int ProjectileList[N_ATOMS];
uint16_t PotentialTable[100][100];
double CurrentRS0;
double LayerRS0[MAXLAYER];
int CurrentLayerIndex;
int StoppingModel, IonizationModel;
char OutputDirectory[256];
int SimultaneousCollisions;
long double NSimSum;

Simulation::Simulation() {
    Init(Rng, 1802, 9373);
}

// The particle lists are the record's own. The current layer and crystal are copies that share
// their nodes with the layer and crystal lists, whose owners release them.
Simulation::~Simulation() {
    ActiveParticles.Clear();
    Finished.Clear();
}

void SetDefaults(Simulation& sim) {
    sim.InteractionRadius = 2.7155;
    sim.LayerBuildFactor = 0.5;
    sim.ThresholdEnergy = 10.0;
    sim.GhiLimit = 0.1;
    sim.SimultaneousDistance = 0.5;
    sim.SD2 = 0.25;
    sim.Tha = sim.Phi = sim.Divergence = 0.0;
    sim.Energy = 0.0;
    sim.Dose = 0.0;
    sim.WinA = sim.WinB = 5.431;
    sim.MinMiss = 1e10;
    sim.Temperature = 0.0;
    sim.MaxDepth = 1e10;
    sim.pE = sim.pX = 0.0;
    sim.Cut_Tha = sim.Cut_Phi = 0.0;
    sim.EnergySigma = sim.EnergyPercentage = 0.0;
    sim.RecombinationFactor = 0.06;
    sim.KinchinPeaseConstant = 0.8;
    sim.AmorphizationDensity = 4.99e21;
    sim.CutOffEnergy = 0.15;
    sim.DisplacementEnergy = 15.0;
    sim.ImplantationArea = 100.0;
    sim.WEffective = 1.0;
    sim.WindowA = sim.WindowB = 0.0;
    sim.DoseRate = 1e11;
    std::memset(sim.DoseDistribution, 0, sizeof(sim.DoseDistribution));
    sim.POS = Vector(0.0, 0.0, 0.0);
    sim.ABC = Vector(1.0, 0.0, 0.0);
    sim.FLAT = Vector(0.0, 0.0, 0.0);
    sim.DivType = 1;
    sim.Randomize = 1;
    sim.Seed1 = 1234;
    sim.Seed2 = 5678;
    sim.Verbose = 0;
    sim.LevelOfSimulation = 1;
    sim.Therm = 1;
    sim.PartnersFound = 0;
    sim.REShow = 0;
    sim.REThreshold = 100;
    sim.REInterval = 100;
    sim.REType = 0;
    sim.PearsonIV = sim.ShowHisto1D = sim.ShowDamage = 0;
    sim.CrystalRotated = 0;
    sim.EnergySpread = 0;
    sim.FullDoseOutput = 1;
    sim.DoseSplitting = 0;
    sim.ASCII = 0;
    std::strcpy(sim.GPPlot, "t \"This work\"");
    sim.GPInit[0] = '\0';
    std::strcpy(sim.GPPlotDamage, "t \"This work\"");
    sim.GPInitDamage[0] = '\0';
    std::strcpy(sim.Stopping, "Our ");
    std::strcpy(sim.Ionization, "ZBL ");
    std::strcpy(sim.HSTFile, "Histo1D. ");
    sim.PreviousDamageFile[0] = '\0';
    sim.SIMSFile[0] = '\0';
    sim.NumberOfImplants = 10;
    sim.MaxIterationsPerImplant = 100000;
    sim.MaxStepCount = 50;
    sim.PAUSE = 0;
    std::memset(PotentialTable, 0, sizeof(PotentialTable));
    std::memset(ProjectileList, 0, sizeof(ProjectileList));
    CurrentRS0 = 1.8;
}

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
