// The parts of a run that a parameter file gives, each owned by the run's record: the reader
// fills them, the checks read them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/block.h"
#include "engine/run_parameters.h"
#include "interaction/ssf.h"
#include "structure/target_model.h"
#include "structure/thermal.h"

constexpr size_t kOutputDirectorySize = 256; // characters of the output folder's name

struct ParameterSet {
    RunParameters& Run;
    std::vector<SimulationBlock>& Simulations; // after the dose-splitting expansion
    TargetModel& Model;                        // its species (Atom) and layers
    ScreeningCodes& Screening;                 // SpecificPotential
    ThermalTable& Thermal;                     // the amplitudes of the last block's temperature
    std::string& Text;      // the parameter file as read, short forms written out
    std::string& Expansion; // what the short forms became ("# " lines)
    char* OutputDirectory;  // D<file name>, kOutputDirectorySize characters
};
