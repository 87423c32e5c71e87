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

// A table the run computes first, and the files it is computed from.
struct TableToMake {
    std::string Path;                // where it goes
    std::string Shown;               // how it is named to the user when not by its path
    std::vector<std::string> Radial; // a density table: its radial densities (N14.den)
    std::string Screening;           // a nuclear table of a screening file: that file
};
// The cached tables a run of these blocks reads that hold no table of this run's inputs: the
// run computes them first. The density tables, whose inputs need the built crystal, only by
// name (one cached from other inputs is not listed). The models are the indexes that
// SelectStoppingModel and SelectIonizationModel give.
std::vector<TableToMake> TablesToMake(const Simulation& sim, int stoppingModel,
                                      int ionizationModel);
// Their paths (or names).
std::vector<std::string> MissingTables(const Simulation& sim, int stoppingModel,
                                       int ionizationModel);
// Ends the run before any ion when a table cannot be made: a radial density or screening file
// it is computed from is nowhere to be read (exit 300), or its folder cannot be written (301:
// a read-only cache that lacks it). One line naming the table and the file or folder.
void CheckTablesCanBeMade(const std::vector<TableToMake>& tables);
// The first eight of `tables`, one per line after `prefix`, then "..." when there are more.
void PrintTableList(std::ostream& os, const std::vector<std::string>& tables, const char* prefix);
