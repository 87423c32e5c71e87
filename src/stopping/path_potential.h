// The screened Coulomb potential along a flight segment: at each point, the sum over the near
// lattice atoms (in list order) of Φ(R)/R, Φ interpolated linearly in a screening table of
// 0.005 Å steps and 0 from 4.99 Å (entry 998) on. Added to potential[n], point by point.
#pragma once

#include "support/list.h"
#include "support/vector.h"

struct PathPoints {
    const double* X;
    const double* Y;
    const double* Z;
    int Count;
};
void AddPathPotential(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                      double* potential);

// The versions behind AddPathPotential, for the tests (the same numbers bit for bit): for
// every processor (also compiled for AVX2, chosen at load time), and with AVX-512 (eight
// points at a time; only where the processor has it).
void AddPathPotentialPortable(const PathPoints& points, const List<Vector>& atoms,
                              const double* phi, double* potential);
bool PathPotentialWideAvailable();
void AddPathPotentialWide(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                          double* potential);
