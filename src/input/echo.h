// The echo of the run's parameters (Parameters.out) and the text form of a simulation block.
#pragma once

#include <iosfwd>

#include "engine/block.h"

// Seven lines (eight with dose splitting) and an empty line, in the stream's current format.
std::ostream& operator<<(std::ostream& os, const SimulationBlock& block);
