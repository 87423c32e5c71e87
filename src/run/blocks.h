// Simulation blocks: the start of a block (its values become the working values, histograms
// and damage are initialised, the weight of a simulated ion is fixed), the files it leaves at
// its end, and the joining of the profiles of dose zones after the last block.
#pragma once

#include <vector>

#include "run/simulation.h"

// The block's values become the block state (the first step of BeginSimulationBlock).
void CopyBlockValues(BlockState& state, const SimulationBlock& block, int index);
// The start of block `index` (0-based): the block state, the thermal table, the histograms, the
// damage map and the counters. A process that simulates the block's ions (`simulates`) also
// prepares every table its ion loop can need.
void BeginSimulationBlock(Simulation& sim, const SimulationBlock& block, int index,
                          bool simulates = true);
void EndSimulationBlock(Simulation& sim, int number);
void JoinSplitting(Simulation& sim);
