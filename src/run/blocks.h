// Simulation blocks: the start of a block (its values become the working values, histograms
// and damage are initialised, the weight of a simulated ion is fixed), the files it leaves at
// its end, and the joining of the profiles of dose zones after the last block.
#pragma once

#include <vector>

#include "run/simulation.h"

// The block's values become the working values (the first step of BeginSimulationBlock).
void CopyBlockValues(Simulation& sim, const SimulationBlock& block);
void BeginSimulationBlock(Simulation& sim, const SimulationBlock& block, int index);
void EndSimulationBlock(Simulation& sim, int number);
void JoinSplitting(Simulation& sim);
// The species of the current projectile (ProjectileList), each once, and how many atoms of one
// species a projectile holds (BF2: 1 for B, 2 for F).
std::vector<int> DistinctProjectiles();
int AtomsPerProjectile(int species);
// The projectile species of a block, each once (its default species when the list is empty).
std::vector<int> ProjectileSpecies(const SimulationBlock& block);
