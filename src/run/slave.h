// A slave: started by a master (through PVM, or as a local process of `-j N`), it simulates
// ions of the block it is told and ships each result to the master, until the master kills it
// or is gone.
#pragma once

#include "run/simulation.h"
#include "run/transport.h"

// A slave of `parent` over `link`; returns only when it is done (the caller ends the process).
void RunSlave(Simulation& sim, Link& link, int parent);
// The same for a slave that PVM started: PVM's routing set up first.
void RunPvmSlave(Simulation& sim, int parent);
