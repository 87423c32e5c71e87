// A run in one process, without PVM: set up from a parameter file, then simulate and account
// the ions of each block. For tests and benchmarks; the program's own runs go through a master
// and its slaves.
#pragma once

#include "run/simulation.h"

// Reads the parameter file and sets up the run as a slave would (with the physics tables).
void SetUpLocalRun(Simulation& sim, const char* parameterFile);
// Runs block `index` (0-based) of the simulation list with `ions` ions (its NumberOfImplants
// when negative), accounting each, and writes the block's files.
void RunBlockLocally(Simulation& sim, int index, int ions = -1);
// Every block in turn.
void RunLocally(Simulation& sim);
// Empties the run's model, blocks and ion state, frees its tables, and puts the damage map, the
// counters and the sign stream back to their start, so that another run with the same record
// starts as a new process would.
void ResetRun(Simulation& sim);
