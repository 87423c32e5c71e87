#include "stopping/path_potential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/dispatch.h"

namespace {
// A smooth, decreasing screening table of 1000 entries (0.005 Å apart).
std::vector<double> Table() {
    std::vector<double> phi(1000);
    for (int i = 0; i < 1000; ++i) phi[i] = std::exp(-0.004 * i) + 1e-3 * std::sin(0.7 * i);
    return phi;
}
// Points along a segment, like the path loss's, and atoms around it: some near, some whose
// distance crosses 4.99 Å along the segment, one very near the segment, two at either side
// of 4.99 Å from the first point.
struct Path {
    std::vector<double> x, y, z;
    std::vector<Vector> atoms;
    Path(int count, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        const Vector P(0.1, -0.3, 0.2), u = Normalized(Vector(1.0, 0.3, -0.2));
        const double h = 2.4 / 30;
        for (int n = 0; n < count; ++n) {
            x.push_back(P.x + n * h * u.x);
            y.push_back(P.y + n * h * u.y);
            z.push_back(P.z + n * h * u.z);
        }
        for (int a = 0; a < 5; ++a)
            atoms.push_back(
                Vector(3.0 * uniform(random), 3.0 * uniform(random), 3.0 * uniform(random)));
        atoms.push_back(Vector(-4.9, 0.0, 0.0)); // crosses 4.99 Å along the segment
        atoms.push_back(P + 1e-3 * Vector(0.0, 1.0, 0.0));
        // From the first point: in the last cell of the table (997) and just past it (998).
        atoms.push_back(P + Vector(0.0, 0.0, 4.9875));
        atoms.push_back(P + Vector(0.0, 0.0, -4.9925));
    }
    ~Path() { atoms.clear(); }
    PathPoints Points() const { return {x.data(), y.data(), z.data(), int(x.size())}; }
};
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
} // namespace

// At each point, the sum over the atoms in order of Φ(R)/R with Φ interpolated linearly
// between the entries around R/0.005 Å, and nothing from 4.99 Å on.
TEST(PathPotential, IsTheSumOfTheScreenedCoulombTerms) {
    const std::vector<double> phi = Table();
    Path path(30, 1);
    std::vector<double> potential(30, 0.25); // added to what is there
    AddPathPotential(path.Points(), path.atoms, phi.data(), potential.data());
    int beyond = 0;
    for (int n = 0; n < 30; ++n) {
        double expected = 0.25;
        for (const auto& node : path.atoms) {
            const Vector d = Vector(path.x[n], path.y[n], path.z[n]) - node;
            const double R = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), t = R / 0.005;
            const int i = int(t);
            if (i > 997) {
                ++beyond;
                continue;
            }
            expected += (phi[i] + (phi[i + 1] - phi[i]) * (t - i)) / R;
        }
        EXPECT_NEAR(expected, potential[n], 1e-12 * expected) << n;
    }
    EXPECT_GT(beyond, 0);
    EXPECT_LT(beyond, 9 * 30); // some terms beyond 4.99 Å, not all
}

// The eight-point version gives the one-point version's numbers bit for bit, for every number
// of points (whole vectors and those left over).
TEST(PathPotential, VectorVersionsAgreeBitForBit) {
    if (!kPathPotentialAvx512 || !ProcessorHas(InstructionSet::Avx512))
        GTEST_SKIP() << "no vector version on this build";
    const std::vector<double> phi = Table();
    for (int count : {0, 1, 3, 4, 5, 7, 8, 9, 15, 30, 31, 32}) {
        Path path(count, 10 + count);
        std::vector<double> portable(count, 0.0), wide(count, 0.0);
        AddPathPotentialPortable(path.Points(), path.atoms, phi.data(), portable.data());
        kPathPotentialAvx512(path.Points(), path.atoms, phi.data(), wide.data());
        EXPECT_TRUE(SameBits(portable, wide)) << count << " points, AVX-512";
    }
}
