// Run set-up after the parameters are read: the electronic stopping and ionization models
// chosen by name, the master's plot windows, the last corrections of the parameters, the
// random seeds, the target frame, the nuclear tables (slaves), the layers and the engine.
#pragma once

#include <string>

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

// Whether every atom of the layer's basis is silicon (a layer known by its composition).
bool IsElementalSilicon(const LayerBlock& layer, const TargetModel& model);
// The scale of the electronic stopping of species `species` (from 1) in layer `layer` (from 0):
// the user's ElectronicScale where given ("explicit"), else the calibration of elemental
// silicon with Calibration On ("calibrated"), else 1 ("none").
double ElectronicScaleFor(const TargetModel& model, const RunParameters& run, int layer,
                          int species, const char** source);
// The scales of every layer and species as lines of Parameters.out: the model used.
std::string DescribeElectronicScales(const TargetModel& model, const RunParameters& run);
// Every layer's and species' scale into the engine.
void SetElectronicScales(Target& engine, const TargetModel& model, const RunParameters& run);
