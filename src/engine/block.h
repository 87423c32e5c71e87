// A simulation block: as the parameter file gives it (one element of the run's block list),
// and as it is being run (its values with what the block start derives from them).
#pragma once

#include <vector>

#include "support/limits.h"
#include "support/vector.h"

// One simulation of the parameter file, after the dose-splitting expansion.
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
    double RS0[kMaxLayers] = {1.85, 1.85, 1.85, 1.85, 1.85, 1.85, 1.85, 1.85,
                              1.85, 1.85, 1.85, 1.85, 1.85, 1.85, 1.85, 1.85}; // bohr, per layer
    Vector DIR{1.0, 0.0, 0.0};                                                 // beam direction
    int NumberOfImplants = 10;
    double DoseDistribution[N_ATOMS] = {}; // zone doses, atoms/cm² (the keyword fills ≤ 5)
    int DoseSplitting = 0;
    int FreshTarget = 0;   // 1: the block starts from an undamaged target
    int ContinuesZone = 0; // set by the expansion: a dose zone after the first of its block
};

// The block being run: set when it starts, fixed during its ion loop.
struct BlockState {
    int Index = 0;                 // 0-based position in the block list
    int Projectiles[N_ATOMS] = {}; // species of the projectile's atoms, 0-terminated
    int ComponentCount = 0;        // atoms of the projectile
    int DefaultSpecies = 0;        // the block's species when Projectiles is empty
    double Energy = 0.0;           // eV, the projectile's (ENERGY)
    double Tha = 0.0, Phi = 0.0;   // degrees
    double Divergence = 0.0;       // degrees
    int Miller = 0;                // 0: DIR from Tha/Phi
    Vector DIR;                    // beam direction (crystal frame)
    double Dose = 0.0;             // atoms/cm²
    double Temperature = 0.0;      // K
    int NumberOfImplants = 10;     // ions of the block
    int RareEvent = 0;             // decades
    double RS0[kMaxLayers] = {};   // bohr, per layer
    double DoseDistribution[N_ATOMS] = {};
    int DoseSplitting = 0;
    int FreshTarget = 0;     // the block starts from an undamaged target
    int ContinuesZone = 0;   // a dose zone after the first of its block (on that block's damage)
    double WEffective = 1.0; // real ions per simulated ion
    double WindowA = 0.0, WindowB = 0.0; // Å, the entry window actually used (z, y)
    double EnergySigma = 0.0;            // eV, the width of the launch energy spread
    double pE = 0.0;                     // the energy-split ratio (0: energy splits off)
};

// The species of the block's projectile (each once), in list order.
std::vector<int> DistinctProjectiles(const BlockState& block);
// Atoms of `species` in one projectile of the block (2 for F in BF2).
int AtomsPerProjectile(const BlockState& block, int species);
// The species of a block's projectile as the file gives it (each once; the default species
// when the list is empty).
std::vector<int> ProjectileSpecies(const SimulationBlock& block);
