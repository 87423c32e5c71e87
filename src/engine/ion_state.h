// The ion in flight: the particles of its cascade, the layer they are in, what the last partner
// search and collision step left, and the generators. Carried from ion to ion (the layer and
// the generators) and from block to block.
#pragma once

#include <vector>

#include "structure/crystal.h"
#include "structure/layers.h"
#include "structure/particle.h"
#include "support/library_rand.h"
#include "support/random.h"
#include "support/vector.h"

struct IonState {
    std::vector<Particle> ActiveParticles;    // particles still to follow, the next one first
    std::vector<Particle> Finished;           // what the ion left, in the order it ended
    int LayerIndex = 0;                       // the layer the particles are in (0-based)
    const LayerBlock* CurrentLayer = nullptr; // its description
    Crystal* CurrentCrystal = nullptr;        // its crystal (seen rotated during some steps)
    Vector Cell{5.431, 5.431, 5.431}; // Å, that crystal's cell, to wrap cell-relative positions
    Vector HalfCell{2.7155, 2.7155, 2.7155}; // Å
    PartnerSearch Search;                    // the last partner search
    int PartnersFound = 0;                   // partners of the last search
    Crystal* RotatedCrystal = nullptr;       // the crystal seen rotated for the current step
    std::vector<Vector> HitSites; // absolute sites hit by the last collision step (not again)
    // In a random medium the path of a particle after a collision is sampled from the plane of
    // its partner on (the stretch before it was sampled by the draw that found the partner):
    // that distance (Å) along the new direction, for the particle whose Path is SampledPath.
    double SampledPath = -1.0, SampledAhead = 0.0;
    Vector POS;             // Å, the entry point of the current ion
    Vector Direction;       // the current ion's direction after the divergence
    RandomGenerator Rng;    // the run's generator
    LibraryRandState Signs; // the stream of the thermal displacements' signs

    IonState();
    IonState(const IonState&) = delete;
    IonState& operator=(const IonState&) = delete;
    ~IonState() = default;
};
