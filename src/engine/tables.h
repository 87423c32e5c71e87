// The physics tables of a run: nuclear scattering of every species pair, non-local and local
// electronic stopping, and the thermal quantiles and amplitudes. Prepared at set-up and when a
// block starts (PrepareBlockTables), never inside a step: during the ion loop they are only
// read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/block.h"
#include "engine/run_parameters.h"
#include "interaction/table3d.h"
#include "stopping/local.h"
#include "stopping/mean_loss.h"
#include "stopping/nonlocal.h"
#include "structure/random_medium.h"
#include "structure/target_model.h"
#include "structure/thermal.h"

struct PhysicsTables {
    TBL Nuclear;          // pair tables by species numbers, and the screening codes
    STP NonLocal;         // stopping tables by atomic number and layer, with the models
    Inel Local;           // friction tables by pair of atomic numbers
    ThermalTable Thermal; // the block's thermal quantiles and amplitudes
    // The path loss of each species (1-based) in each layer (0-based), for the block.
    std::vector<std::array<FlightSetup, N_ATOMS + 1>> Flights;
    // With RandomMedium: each amorphous layer's medium (no atoms elsewhere) and the mean
    // non-local loss of each moving species in it, which its flight points to.
    std::vector<RandomMedium> Media;
    std::vector<std::array<MeanLoss, N_ATOMS + 1>> MeanLosses;
};

// Whether layer `layer` is seen as a random medium: an amorphous layer, with RandomMedium On,
// or with Compounds (the default) when it holds more than one element and the model is the
// calibrated one (Calibration Off keeps version 1.1's model).
bool IsRandomMedium(const RunParameters& run, const TargetModel& model, int layer);
// The RandomMedium keyword's word for its value: "Compounds", "On" or "Off".
const char* RandomMediumWord(int choice);
// What RandomMedium makes of the target's amorphous layers, for the reports: "none", or the
// layers seen as a random medium ("layers 1, 2").
std::string RandomMediumLayers(const RunParameters& run, const TargetModel& model);

// The medium of layer `layer` when it is drawn at random, else null.
inline const RandomMedium* MediumOf(const PhysicsTables& tables, int layer) {
    if (size_t(layer) >= tables.Media.size()) return nullptr;
    const RandomMedium& m = tables.Media[size_t(layer)];
    return m.Atoms.empty() ? nullptr : &m;
}

// The flight of `species` in `layer` prepared for the block.
inline const FlightSetup& FlightOf(const PhysicsTables& tables, int layer, int species) {
    return tables.Flights[size_t(layer)][size_t(species)];
}

// Every table the block's ion loop can need, read from the caches or computed (with the same
// files and messages): the nuclear table of each pair of a moving species and a species of the
// layers, the non-local stopping of each moving species in each layer (with the block's models
// and RS0), the friction table of each pair and the screening of the path potential. The
// moving species are the projectile's, and with LevelOfSimulation other than 1 every species
// of the layers (their recoils are followed). Then the flight of every species in every layer
// (a species that does not move has no table there), and with RandomMedium the media of the
// amorphous layers with their mean losses.
void PrepareBlockTables(PhysicsTables& tables, const TargetModel& model, const BlockState& block,
                        const RunParameters& run);
