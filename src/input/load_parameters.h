// Turns the parameter file named on the command line into the run's parameters.
#pragma once

#include "run/simulation.h"

void LoadParameters(Simulation& sim, int argc, char** argv);
