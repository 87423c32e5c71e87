// A slave: started by a master (through PVM, as a local process of `-j N`, or as an MPI rank),
// it simulates
// ions of the block it is told and ships each result to the master, until the master kills it
// or is gone.
#pragma once

#include "run/simulation.h"
#include "run/transport.h"

// Runs one block as a slave of `parent` over `link`; returns when the master has gone or (MPI)
// ended the block or the run (link.EndedBy).
void RunSlave(Simulation& sim, Link& link, int parent);
// The same for a slave that PVM started: PVM's routing set up first, PVM left at the end.
void RunPvmSlave(Simulation& sim, int parent);
// An MPI slave (rank > 0): every block the master runs, until it ends the run.
void RunMpiSlave();
