// The next collision partner of a particle in an amorphous layer seen as a random medium, as
// amorphous binary-collision codes draw it: the distance to it along the path exponential
// (the atoms passed within the interaction radius form a Poisson sequence of mean spacing
// MeanFreePath), its impact vector uniform over the disc of that radius across the path, its
// species by the composition. The medium keeps no memory: each draw is afresh.
#pragma once

#include <vector>

#include "structure/layers.h"
#include "structure/particle.h"
#include "structure/random_medium.h"
#include "support/frame.h"
#include "support/random.h"

// Appends the partner ahead of p (position R in the cell frame, as a lattice partner) to
// `candidates` and returns 1, or, when the layer's depth range [XMin, XMax] ends first (or p
// is outside it), sets p.Ghi to the flight that reaches it and returns 0. The draw starts
// `sampled` Å ahead (the plane of the partner of p's last collision; 0 after a flight).
int DrawPartner(const RandomMedium& medium, const LayerBlock& layer, const Frame& axes,
                double sampled, Particle& p, RandomGenerator& g, std::vector<Particle>& candidates);
