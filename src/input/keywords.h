// The keyword table and the run parameters that the parameter file gives.
#pragma once

#include <string>

#include "input/parameter_set.h"

// Reads the parameter file named by argv[1] into the record and the run lists: registers the
// keywords, reads the file, adds the default species, derives FLAT, computes the thermal
// amplitudes, expands dose splitting into zones, creates the output directory "D<base name>"
// and writes Parameters.out there. Ends the run on bad input. Without `createOutput` (the dry
// run) the directory is named but neither created nor written. `lenient`: words resembling a
// keyword are warnings even when a value follows them (see Input::Lenient).
void LoadParameters(const ParameterSet& set, int argc, char** argv, bool createOutput = true,
                    bool lenient = false);
// The same from the content `text` of the parameter file `name`, creating nothing, read
// leniently: a slave takes what its master read and judged.
void LoadParametersFromText(const ParameterSet& set, const char* name, const std::string& text);

// The dose-splitting expansion of the simulation list (exit 501 when zone doses exceed Dose).
void ExpandDoseSplitting(std::vector<SimulationBlock>& simulations);
