#include "stopping/nonlocal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "density/cell_interpolation.h"
#include "stopping/models.h"
#include "stopping/path_potential.h"
#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/console.h"
#include "support/constants.h"
#include "support/fatal.h"
#include "support/hot_clones.h"
#include "support/inverse_cube_root.h"
#include "support/large_block.h"

namespace {
constexpr double kSpeedStep = 0.002;  // atomic units
constexpr double kRadiusStep = 0.02;  // bohr
constexpr double kGridOffset = 0.001; // both grids start here

// The four entries of a table cell: (j, i), (j, i + 1), (j + 1, i), (j + 1, i + 1).
struct StoppingCell {
    double r00 = 0.0, r01 = 0.0, r10 = 0.0, r11 = 0.0;
};
inline StoppingCell ReadCell(const double* table, int j, int i) {
    const double* row = table + size_t(j) * kStoppingSpeeds + i;
    return {row[0], row[1], row[kStoppingSpeeds], row[kStoppingSpeeds + 1]};
}
// Bilinear interpolation at t along the speed and x along the radius, both in [0, 1).
inline double Bilinear(const StoppingCell& c, double t, double x) {
    const double a = c.r00 + (c.r01 - c.r00) * t;
    const double b = c.r10 + (c.r11 - c.r10) * t;
    return a + (b - a) * x;
}
bool SameChoice(const StoppingChoice& a, const StoppingChoice& b) {
    return a.Stopping == b.Stopping && a.Ionization == b.Ionization && a.RS0 == b.RS0;
}
} // namespace

// (3/(4π))^(1/3) Å in bohr: r_s = kRadiusFactor·n^(-1/3). At namespace scope, so that the
// 30 calls of every path loss do not test a guard of a function-local static.
const double kRadiusFactor = std::cbrt(0.238732414637843) / phys::kBohrRadiusM * 1e-10;

double OneElectronRadius(double density) {
    return kRadiusFactor * InverseCubeRoot(density);
}

void NonLocalTableName(char* name, size_t size, int Z, const StoppingChoice& choice) {
    std::snprintf(name, size, "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat", TableDirectory(), Z,
                  choice.Stopping, choice.Ionization, double(float(choice.RS0)));
}

std::string NonLocalInputs(double exactZ, const StoppingChoice& choice) {
    char text[200];
    std::snprintf(text, sizeof(text),
                  "nonlocal Z=%.17g stopping=%s ionization=%s rs0=%.17g grid=%dx%d", exactZ,
                  StoppingModels[choice.Stopping].Name, IonizationModels[choice.Ionization].Name,
                  choice.RS0, kStoppingRadii, kStoppingSpeeds);
    return text;
}

void STP::Select(const double* rs0) {
    Release();
    for (int i = 0; i < kMaxLayers; ++i) Choice[i] = {StoppingModel, IonizationModel, rs0[i]};
}

void STP::Prepare(double exactZ, int layer) {
    const int Z = static_cast<int>(exactZ);
    ZBX_CHECK(Z >= 0 && Z < kStoppingZ && layer >= 0 && layer < kMaxLayers);
    if (tables[Z][layer] != nullptr) return;
    const StoppingChoice& choice = Choice[layer];
    // Layers of the same models and RS0 read one table (6.6 MB each).
    for (int other = 0; other < kMaxLayers; ++other)
        if (other != layer && tables[Z][other] != nullptr && SameChoice(Choice[other], choice)) {
            tables[Z][layer] = tables[Z][other];
            return;
        }
    double* table = static_cast<double*>(AllocateLarge(kStoppingTableBytes));
    if (table == nullptr) Fatal(ExitCode::kNoMemory, "#Error: STP::Stopping, No memory");
    tables[Z][layer] = table;
    char name[512];
    NonLocalTableName(name, sizeof(name), Z, choice);
    // A table of another RS0 with the same two decimals, or of other models, keeps its file.
    const std::string inputs = NonLocalInputs(exactZ, choice);
    const std::string path = CachePath(name, inputs);
    if (ReadStampedBinary(path, table, kStoppingTableBytes, inputs)) {
        std::cerr << "# Reading " << path << Correct << std::endl;
        return;
    }
    BeforeComputingTable(path);
    ReportOtherVariant(name, path);
    std::cerr << "# Generating non-local inelastic stopping table Z = " << Z;
    double r = kGridOffset;
    for (int j = 0; j < kStoppingRadii; ++j, r += kRadiusStep) {
        double v = kGridOffset;
        double* row = table + size_t(j) * kStoppingSpeeds;
        for (int i = 0; i < kStoppingSpeeds; ++i, v += kSpeedStep)
            row[i] = SelectedStopping(choice, v, exactZ, r);
    }
    std::cerr << Correct << std::endl;
    if (!WriteStampedBinary(path, table, kStoppingTableBytes, inputs))
        Fatal(ExitCode::kCannotWrite, "# Error, STP::Stopping, Can't write in %s (%s)",
              path.c_str(), std::strerror(errno));
}

double STP::Stopping(int layer, double v, double Z, double rs) const {
    const double* table = tables[static_cast<int>(Z)][layer];
    ZBX_CHECK(table != nullptr);
    return Interpolate(Choice[layer], table, v, Z, rs);
}

inline double STP::Interpolate(const StoppingChoice& choice, const double* table, double v,
                               double Z, double rs) {
    // Entry (j, i) was computed at r_s = 0.001 + 0.02·j, v = 0.001 + 0.002·i; the lookup
    // places it 0.001 lower on both axes.
    // Multiplications by the reciprocal steps (500 per atomic unit of speed, 50 per bohr):
    // four divisions per point were most of the cost of a lookup.
    const double vi = v * kSpeedsPerUnit, rj = rs * kRadiiPerBohr;
    const int j = static_cast<int>(rj);
    const int i = static_cast<int>(vi);
    if (j < kStoppingRadii - 1 && i < kStoppingSpeeds - 1 && j >= 0 && i >= 0)
        return Bilinear(ReadCell(table, j, i), vi - i, rj - j);
    return SelectedStopping(choice, v, Z, rs);
}

void STP::PrepareScreening(int Z1, int Z2) {
    SSF*& ssf = screening[Z1][Z2];
    if (ssf == nullptr) {
        ssf = new SSF;
        SSF::Init(*ssf, Z1, Z2, kUniversal);
    }
}

FlightSetup STP::Flight(int layer, const EDT& density, double Z1, double M1) const {
    ZBX_CHECK(layer >= 0 && layer < kMaxLayers);
    const int z = static_cast<int>(Z1);
    ZBX_CHECK(z >= 0 && z < kStoppingZ);
    return FlightSetup{tables[z][layer], &Choice[layer], &density, Z1, M1, nullptr};
}

namespace {
constexpr int kMaxPathPoints = kPathPoints + 2;

// The points of a segment and the density-table cells they fall in: h = L/30 summed up to L
// gives 30 points, 31 when the sum falls just short. The cells of all points are located and
// requested from memory together (the density table is larger than the caches, and one lookup
// after the other would wait for each).
struct SegmentPoints {
    double x[kMaxPathPoints], y[kMaxPathPoints], z[kMaxPathPoints];
    EDT::Cell cells[kMaxPathPoints];
    int count = 0;
};
__attribute__((always_inline)) inline void PlacePoints(const EDT& density, const Vector& P,
                                                       const Vector& u, double L, double h,
                                                       SegmentPoints& s) {
    s.count = 0;
    Vector X = P;
    for (double d = 0.0; d < L; d += h) {
        ZBX_CHECK(s.count < kMaxPathPoints);
        s.x[s.count] = X.x;
        s.y[s.count] = X.y;
        s.z[s.count] = X.z;
        ++s.count;
        X += h * u;
    }
    // The points lie between the two ends of the segment.
    const bool batch = std::fabs(P.x) < kBatchLocateLimit && std::fabs(P.y) < kBatchLocateLimit &&
                       std::fabs(P.z) < kBatchLocateLimit && L < kBatchLocateLimit;
    if (batch) {
        int index[3][kMaxPathPoints];
        double fraction[3][kMaxPathPoints];
        const double* coordinate[3] = {s.x, s.y, s.z};
        for (int a = 0; a < 3; ++a)
            EdtAxisIndices(coordinate[a], s.count, density.Side[a], density.InverseSide[a],
                           density.Points[a], index[a], fraction[a]);
        for (int n = 0; n < s.count; ++n) {
            s.cells[n].Base = density.Corner(index[0][n], index[1][n], index[2][n]);
            for (int a = 0; a < 3; ++a) s.cells[n].Fraction[a] = fraction[a][n];
        }
    } else {
        for (int n = 0; n < s.count; ++n) s.cells[n] = density.Locate(s.x[n], s.y[n], s.z[n]);
    }
    // Consecutive points (L/30 apart) often share a grid cell.
    for (int n = 0; n < s.count; ++n)
        if (n == 0 || s.cells[n].Base != s.cells[n - 1].Base) density.Prefetch(s.cells[n]);
}

// The one-electron radius at each point (OneElectronRadius, bit for bit, the cube roots over
// all points), and of each the stopping table's row (-1 outside it) and the fraction within it.
__attribute__((always_inline)) inline void Radii(const EDT& density, const SegmentPoints& s,
                                                 double* radius, int* rowOf, double* radial) {
    double electrons[kMaxPathPoints];
    InterpolateCells(density, s.cells, s.count, electrons);
    InverseCubeRoots(electrons, radius, s.count);
    for (int n = 0; n < s.count; ++n) radius[n] *= kRadiusFactor;
    for (int n = 0; n < s.count; ++n) {
        const double rj = radius[n] * kRadiiPerBohr;
        const int j = static_cast<int>(rj);
        rowOf[n] = j >= 0 && j < kStoppingRadii - 1 ? j : -1;
        radial[n] = rj - j;
    }
}
} // namespace

ZBX_HOT_CLONES double STP::PathLoss(const FlightSetup& f, const std::vector<Vector>& nearAtoms,
                                    const Vector& P, const Vector& u, double E, double E2, double L,
                                    double Z2) const {
    const double Z1 = f.Z1, M1 = f.M1;
    const double h = L / kPathPoints;
    const double k = std::sqrt(kSpeedFactor / M1);
    const double g = (E2 - E) / L;
    // Q = Z1·Z2·e²/(4πε0) in eV·Å.
    const double Q =
        Z1 * Z2 * phys::kElementaryCharge * phys::kCoulombConstant * phys::kAngstromPerMetre;
    const SSF* ssf = Z2 != 0.0 ? screening[int(Z1)][int(Z2)] : nullptr;
    ZBX_CHECK(Z2 == 0.0 || ssf != nullptr);
    const StoppingChoice& choice = *f.Choice;
    const double* const table = f.Table;
    ZBX_CHECK(table != nullptr);

    SegmentPoints s; // first what depends on the position only
    PlacePoints(*f.Density, P, u, L, h, s);
    const int points = s.count;
    // The screened Coulomb energy of the ion among the near lattice atoms.
    double potential[kMaxPathPoints] = {};
    if (ssf && !nearAtoms.empty()) {
        AddPathPotential({s.x, s.y, s.z, points}, nearAtoms, ssf->PhiTable, potential);
        for (int n = 0; n < points; ++n) potential[n] *= Q;
    }
    double radius[kMaxPathPoints], radial[kMaxPathPoints];
    int rowOf[kMaxPathPoints];
    Radii(*f.Density, s, radius, rowOf, radial);

    // The stopping lookups (Interpolate's, to rounding) form a chain: each point's energy waits
    // for the loss at the points before. What does not wait is taken out of it: the radius row
    // of each point, and the table cell at the speed index of the point before, which the next
    // point almost always shares (the speed changes little along one step). On that cell the
    // lookup is linear in √T, so the chain holds one square root and two fused multiply-adds
    // per point; the index is checked, and the lookup made in full when it changed. base: the
    // energy at each point before the loss on the segment so far.
    double base[kMaxPathPoints];
    {
        double A = 0.0;
        for (int n = 0; n < points; ++n) {
            A += g * h;
            base[n] = E + A - potential[n];
        }
    }
    const double kv = k * kSpeedsPerUnit; // speed-grid index per √eV
    double S = 0.0;
    int guess = -1; // the speed index of the point before, once one was looked up
    for (int n = 0; n < points; ++n) {
        // On the cell of the point before: point = gamma + beta·√T (the same bilinear
        // interpolation, regrouped), both known before T is.
        double beta = 0.0, gamma = 0.0;
        if (guess >= 0 && rowOf[n] >= 0) {
            const StoppingCell c = ReadCell(table, rowOf[n], guess);
            const double x = radial[n];
            const double alpha = c.r00 + (c.r10 - c.r00) * x;
            const double slope = (c.r01 - c.r00) + ((c.r11 - c.r10) - (c.r01 - c.r00)) * x;
            beta = slope * kv;
            gamma = alpha - slope * guess;
        }
        const double T = std::fma(-h, S, base[n]); // energy here after the loss so far
        if (!(T >= 0.0)) continue;                 // no loss where no energy is left
        const double root = std::sqrt(T);
        const double vi = root * kv;
        const int i = static_cast<int>(vi);
        if (__builtin_expect(i == guess && rowOf[n] >= 0, 1)) {
            S = std::fma(beta, root, S + gamma);
            continue;
        }
        double point;
        if (rowOf[n] >= 0 && i < kStoppingSpeeds - 1 && i >= 0) {
            point = Bilinear(ReadCell(table, rowOf[n], i), vi - i, radial[n]);
            guess = i;
        } else {
            point = SelectedStopping(choice, root * k, Z1, radius[n]);
        }
        S += point;
    }
    return S * h;
}

void STP::Release() {
    for (auto& row : tables)
        for (int layer = 0; layer < kMaxLayers; ++layer) {
            if (std::find(row, row + layer, row[layer]) == row + layer) // not shared
                FreeLarge(row[layer], kStoppingTableBytes);
        }
    for (auto& row : tables)
        for (double*& t : row) t = nullptr;
}

STP::~STP() {
    Release();
    for (auto& row : screening)
        for (SSF*& ssf : row) {
            delete ssf;
            ssf = nullptr;
        }
}
