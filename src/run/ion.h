// The life of one ion: its launch (direction, entry point, energy, the atoms of a molecular
// projectile) and the trajectory loop that follows it and the cascade it sets in motion until
// every particle has ended. What it leaves is the finished list.
#pragma once

#include "run/simulation.h"

// Puts the projectile's atoms at the front of the active list (the launch alone).
void LaunchIon(Simulation& sim);
// Launches one ion and follows it to the end; `Finished` then holds what it left.
int SimulateIon(Simulation& sim);
