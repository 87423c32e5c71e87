// Run set-up after the parameters are read: the electronic stopping and ionization models
// chosen by name, the master's plot windows, the last corrections of the parameters, the
// random seeds, the target frame, the nuclear tables (slaves), the layers and the engine.
#pragma once

#include "engine/ion_state.h"
#include "engine/tables.h"
#include "engine/target.h"
#include "input/parameter_set.h"
#include "stats/plots.h"

// Run set-up after the parameters are read, for the parameter file `parameterFile` (the plot
// windows' titles). A slave (isSlave) also loads the cached nuclear tables and makes the
// density tables; the master opens its plot windows (showPlots).
void InitializeRun(const ParameterSet& set, PhysicsTables& tables, IonState& ion, Target& engine,
                   PlotWindows& windows, const char* parameterFile, int isSlave, int showPlots);

// Index of a model name in its table (the text without its trailing blank), or the listing of
// the table on standard error and exit 502 (stopping) / 503 (ionization).
int SelectStoppingModel(char* text, int verbose);
int SelectIonizationModel(char* text, int verbose);
