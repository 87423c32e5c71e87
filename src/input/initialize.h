// Run set-up after the parameters are read: the electronic stopping and ionization models
// chosen by name, the master's plot windows, the last corrections of the parameters, the
// random seeds, the target frame, the nuclear tables (slaves), the layers and the engine.
#pragma once

#include "run/simulation.h"

void InitializeRun(Simulation& sim, int argc, char** argv, int isSlave, int showPlots);

// Index of a model name in its table (the text without its trailing blank), or the listing of
// the table on standard error and exit 502 (stopping) / 503 (ionization).
int SelectStoppingModel(char* text, int verbose);
int SelectIonizationModel(char* text, int verbose);
