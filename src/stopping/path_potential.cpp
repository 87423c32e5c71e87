#include "stopping/path_potential.h"

#include <cmath>

#include "support/dispatch.h"
#include "support/fatal.h"
#include "support/hot_clones.h"

namespace {
constexpr int kMaxPoints = 64; // points of one segment, at most
} // namespace

// Atom by atom over all points, each point's sum keeping the atoms' order: the distances of
// one atom to the points form one vectorizable loop.
ZBX_HOT_CLONES void AddPathPotentialPortable(const PathPoints& points,
                                             const std::vector<Vector>& atoms, const double* phi,
                                             double* potential) {
    ZBX_CHECK(points.Count <= kMaxPoints);
    double R[kMaxPoints], inverseR[kMaxPoints];
    for (const Vector& atom : atoms) {
        for (int n = 0; n < points.Count; ++n) {
            const double dx = points.X[n] - atom.x, dy = points.Y[n] - atom.y,
                         dz = points.Z[n] - atom.z;
            R[n] = std::sqrt(dx * dx + dy * dy + dz * dz);
            inverseR[n] = 1.0 / R[n];
        }
        for (int n = 0; n < points.Count; ++n) {
            const double t = R[n] * kPotentialPointsPerAngstrom;
            const int i = static_cast<int>(t);
            if (i > kPotentialLastCell) continue; // beyond the table (4.99 Å)
            potential[n] += (phi[i] + (phi[i + 1] - phi[i]) * (t - i)) * inverseR[n];
        }
    }
}

namespace {
const PathPotentialKernel kPotential = PickKernel<PathPotentialKernel>(
    AddPathPotentialPortable, kPathPotentialAvx512, InstructionSet::Avx512);
} // namespace

void AddPathPotential(const PathPoints& points, const std::vector<Vector>& atoms, const double* phi,
                      double* potential) {
    kPotential(points, atoms, phi, potential);
}
