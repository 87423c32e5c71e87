// The dry run, zorbex --check FILE: reads and checks the parameter file as a run would, then
// says in plain words what would be simulated (species, layers with their densities, physics
// models, blocks), repeats the warnings, and, when every table the run needs is cached,
// estimates the run time from a short timing of the engine. It writes no file and computes
// no table.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "run/simulation.h"

// Returns the exit status (0 when the file can run; the checks end the process otherwise).
int CheckParameterFile(Simulation& sim, const char* parameterFile, bool lenient = false);

// The cached tables a run of these blocks reads that hold no table of this run's inputs, as
// paths: the run computes them first. The density tables, whose inputs need the built crystal,
// only by name (one cached from other inputs is not listed). The models are the indexes that
// SelectStoppingModel and SelectIonizationModel give.
std::vector<std::string> MissingTables(const Simulation& sim, int stoppingModel,
                                       int ionizationModel);
// The first eight of `tables`, one per line after `prefix`, then "..." when there are more.
void PrintTableList(std::ostream& os, const std::vector<std::string>& tables, const char* prefix);
