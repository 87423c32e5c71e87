// A slave: started by a master through PVM, it simulates ions of the block it is told and ships
// each result to the master, until the master kills it or is gone.
#pragma once

#include "run/simulation.h"

void RunSlave(Simulation& sim, int parent);
