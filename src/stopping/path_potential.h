// The screened Coulomb potential along a flight segment: at each point, the sum over the near
// lattice atoms (in list order) of Φ(R)/R, Φ interpolated linearly in a screening table of
// 0.005 Å steps and 0 from 4.99 Å (entry 998) on. Added to potential[n], point by point.
#pragma once

#include <vector>

#include "support/vector.h"

constexpr double kPotentialPointsPerAngstrom = 200.0; // 1/0.005 Å, the screening table's step
constexpr int kPotentialLastCell = 997; // entries 997 and 998 bound the last cell used

struct PathPoints {
    const double* X;
    const double* Y;
    const double* Z;
    int Count;
};
void AddPathPotential(const PathPoints& points, const std::vector<Vector>& atoms, const double* phi,
                      double* potential);

// The versions behind AddPathPotential, for the tests (the same numbers bit for bit): the
// portable one (also compiled for AVX2, chosen at load time) and the AVX-512 one (eight points
// at a time; null where the build has none).
using PathPotentialKernel = void (*)(const PathPoints& points, const std::vector<Vector>& atoms,
                                     const double* phi, double* potential);
void AddPathPotentialPortable(const PathPoints& points, const std::vector<Vector>& atoms,
                              const double* phi, double* potential);
extern const PathPotentialKernel kPathPotentialAvx512;
