// The checks of a parameter file's values against what the physics and the tables can do, made
// after the file is read and before any table is computed. An impossible value ends the run with
// one line naming the keyword (and the simulation, layer or species) and exit 504 (505 for a
// layer, 500 for the frame, 501 for zone doses); a legal value that is surely unintended gives a
// warning.
#pragma once

#include "input/parameter_set.h"

void ValidateParameters(const ParameterSet& set);

// The first energy of the nuclear tables' grid that a collision may not reach (eV): a
// projectile atom must start below it.
double HighestTabulatedEnergy();
