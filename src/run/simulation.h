// The run's global record: run-wide parameters of the parameter file, the working copy of the
// simulation block being run, derived launch quantities, console statistics counters, and the
// sub-objects the physics needs. Besides it, the module-wide globals below hold what several
// subsystems share by position in the program.
#pragma once

#include <cstdint>
#include <string>

#include "engine/target.h"
#include "interaction/collision.h"
#include "run/particle.h"
#include "structure/crystal.h"
#include "structure/layers.h"
#include "support/limits.h"
#include "support/list.h"
#include "support/random.h"
#include "support/vector.h"

// One simulation of the parameter file (one element of the simulation list).
struct SimulationBlock {
    int DefaultSpecies = 1;        // projectile species when Projectiles is empty
    int Projectiles[N_ATOMS] = {}; // species numbers of the projectile's atoms, 0-terminated
    int Miller = 0;                // 0: DIR from Tha/Phi; otherwise DIR as given
    int RareEvent = 0;             // decades of rare-event enhancement
    double ENERGY = 200.0;         // eV
    double Tha = 0.0;              // beam polar angle, degrees
    double Phi = 0.0;              // beam azimuth, degrees
    double Divergence = 0.0;       // degrees
    double Dose = 1e13;            // atoms/cm²
    double Temperature = 300.0;    // K
    double RS0[MAXLAYER] = {1.85, 1.85, 1.85, 1.85, 1.85}; // one-electron radius per layer, bohr
    Vector DIR{1.0, 0.0, 0.0};                             // beam direction
    int NumberOfImplants = 10;
    double DoseDistribution[N_ATOMS] = {}; // zone doses, atoms/cm² (the keyword fills ≤ 5)
    int DoseSplitting = 0;
};

struct Simulation {
    double InteractionRadius = 2.7155; // Å
    double LayerBuildFactor = 0.5;     // block-size value for the layer builder (1.5 at set-up)
    double ThresholdEnergy = 10.0;     // eV: particles at or below it stop
    double GhiLimit = 0.1;             // Å, shortest free flight (set-up adds 1.0862e-05)
    double SimultaneousDistance = 0.5; // Å
    double SD2 = 0.25;                 // Å, simultaneous-collision window
    double Tha = 0.0, Phi = 0.0, Divergence = 0.0; // degrees, block copies
    double Energy = 0.0;                           // eV, block copy of ENERGY
    double Dose = 0.0;                             // atoms/cm², block copy
    double WinA = 5.431, WinB = 5.431;             // implantation window sides, Å
    double MinMiss = 1e10;               // Å², smallest squared miss of the last partner search
    double Temperature = 0.0;            // K, working temperature
    double MaxDepth = 1e10;              // Å
    double pE = 0.0, pX = 0.0;           // rare-event energy-split parameters
    double Cut_Tha = 0.0, Cut_Phi = 0.0; // target frame tilt, degrees
    double EnergySigma = 0.0;            // eV
    double EnergyPercentage = 0.0;       // % of the energy
    double RecombinationFactor = 0.06;
    double KinchinPeaseConstant = 0.8;
    double AmorphizationDensity = 4.99e21; // defects/cm³
    double CutOffEnergy = 0.15;            // eV/Å³
    double DisplacementEnergy = 15.0;      // eV
    double ImplantationArea = 100.0;       // Å²
    double WEffective = 1.0;               // real ions per simulated ion
    double WindowA = 0.0, WindowB = 0.0;   // entry window actually used, Å
    double DoseRate = 1e11;
    double DoseDistribution[N_ATOMS] = {};
    Vector POS;                    // entry point (Randomize 0) or of the current ion, Å
    Vector Direction;              // beam direction of the current ion after divergence
    Vector DIR;                    // beam direction of the block
    Vector ABC{1.0, 0.0, 0.0};     // first target axis
    Vector FLAT;                   // second target axis; null: derived
    int ComponentCount = 0;        // atoms of the projectile
    double ComponentMassSum = 0.0; // amu
    int DivType = 1;
    int Miller = 0;
    int Randomize = 1;
    int Seed1 = 1234, Seed2 = 5678;
    int Verbose = 0;
    int LevelOfSimulation = 1;
    int CurrentSpecies = 0; // species of the particle handled; block default
    int Therm = 1;
    int PartnersFound = 0;
    int RareEvent = 0;
    int REShow = 0, REThreshold = 100, REInterval = 100, REType = 0;
    int PearsonIV = 0, ShowHisto1D = 0, ShowDamage = 0;
    int CrystalRotated = 0;
    int EnergySpread = 0;
    int FullDoseOutput = 1;
    int DoseSplitting = 0;
    int ASCII = 0;
    char GPPlot[256] = "t \"This work\"";
    char GPInit[256] = "";
    char GPPlotDamage[256] = "t \"This work\"";
    char GPInitDamage[256] = "";
    char Stopping[80] = "Our ";
    char Ionization[80] = "ZBL ";
    char HSTFile[256] = "Histo1D. ";
    char PreviousDamageFile[300] = "";
    char SIMSFile[300] = ""; // a measured profile to lay over the plots
    int NumberOfImplants = 10;
    int MaxIterationsPerImplant = 100000;
    int MaxStepCount = 50;      // free steps after which a particle is abandoned
    unsigned int IonNumber = 1; // number of the next ion to be recorded
    unsigned int RotationCount = 0;
    unsigned int CollisionCount = 0;
    long double DistanceSum = 0.0L; // Å
    uint64_t Fingerprint = 0;       // of the block's accounted particles (see RecordIon)
    RandomGenerator Rng;
    CollisionContext Collision;          // the nuclear tables of all species pairs
    Target Engine;                       // the collision engine, with the current cell
    LayerParameterBlock LayerParameters; // exchanged with the layer builder
    List<Crystal> CrystalList;           // one crystal per layer
    Crystal CurrentCrystal{0.5, 2.7155, NullVector, 0.1, 0.5}; // of the layer the ion is in
    Particle CurrentParticle;
    LayerBlock CurrentLayer;        // template of NextLayer while reading; then the ion's layer
    List<Particle> Finished;        // what the current ion left, in the order it ended
    List<Particle> ActiveParticles; // particles still to follow, the next one first
    int PAUSE = 0;
    std::string ParameterText; // the parameter file as read: the slaves read the same

    Simulation();
    ~Simulation();
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
};

// Writes every keyword default into the record and clears the run tables. Touches neither the
// lists, the generator nor the sub-objects.
void SetDefaults(Simulation& sim);

// The process's record, constructed on first use and destroyed at exit.
Simulation& TheSimulation();

// Module-wide globals.
extern List<SimulationBlock> Simulations;  // after the dose-splitting expansion
extern int ProjectileList[N_ATOMS];        // species of the current projectile, 0-terminated
extern uint16_t PotentialTable[100][100];  // screening code per pair of atomic numbers
extern double CurrentRS0;                  // RS0 of the layer the ion is in, bohr
extern double LayerRS0[MAXLAYER];          // the block's RS0 per layer
extern int CurrentLayerIndex;              // 0-based
extern int StoppingModel, IonizationModel; // chosen model indices
extern char OutputDirectory[256];
extern int SimultaneousCollisions; // counted from process start
extern long double NSimSum;        // atoms per collision, summed
