// An amorphous layer as a random medium: the atoms of its cell (with their basis sites, for
// the displacement energies) drawn in proportion to their numbers, at the layer's atomic
// density, with no order between them.
#pragma once

#include <cstdint>
#include <vector>

#include "structure/crystal.h"
#include "structure/layers.h"

struct MediumAtom {
    uint8_t Species = 0;  // species number
    uint8_t Basis = 0;    // the basis site it sits on
    uint8_t SpeciesA = 0; // that site's first species (its displacement energy is EnergyA)
    double Share = 0.0;   // cumulative share of the cell's atoms up to and with this one
};

struct RandomMedium {
    std::vector<MediumAtom> Atoms; // the species on the cell's sites, vacancies left out
    double Density = 0.0;          // atoms/Å³
    double MaxImpact = 0.0;        // Å, the interaction radius
    double MeanFreePath = 0.0; // Å, between atoms passed within MaxImpact: 1/(N·π·MaxImpact²)
};

// The medium of a layer with the cell volume of its crystal; impact parameters up to
// `interactionRadius` (Å).
RandomMedium MakeRandomMedium(const LayerBlock& layer, const Crystal& crystal,
                              double interactionRadius);
// The atom a uniform draw u in [0, 1) picks.
const MediumAtom& DrawAtom(const RandomMedium& medium, double u);
