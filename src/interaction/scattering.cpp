/*
 * Follows a projectile past a target atom at rest, step by step in SI units, and turns the two
 * outgoing paths into the table values of one energy and impact parameter. The pair must be set
 * first, which also allocates the buffer; each energy index then fills its own 30 points, and the
 * buffer is written out last. Within a point, start, integration and evaluation run in that order
 * and hand positions and velocities on through the members, so one object follows one trajectory
 * at a time.
 */
#include "interaction/scattering.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <unistd.h>

#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/constants.h"
#include "support/fatal.h"

namespace {
constexpr double kStartDistance = 3e-10; // m: the projectile starts 3 Å before the atom
constexpr double kStepLength = 1e-13;    // m: distance moved per step at the initial speed
constexpr double kSeparated = 1e-9;      // m: receding beyond 10 Å ends a trajectory
// Index 997 covers r up to 998 · 0.005 = 4.99 Å and keeps the read at k + 1 inside the 1000 table
// points.
constexpr double kCutoffIndex = 997;     // the potential is cut off at 4.99 Å

void WriteProgress(const char* text) {
    size_t n = std::strlen(text);
    std::cerr << text;
    // The backspaces return the cursor to where the text began, so the next progress text
    // overwrites this one.
    for (size_t k = 0; k < n; ++k) std::cerr << '\b';
}
} // namespace

void TC::Init(double z1, double z2, double W1, double W2, int n, unsigned code) {
    Z1 = z1;
    Z2 = z2;
    m1 = W1 * phys::kProtonMassKg;
    m2 = W2 * phys::kProtonMassKg;
    Q = phys::kCoulombConstant * Z1 * Z2 * phys::kElementaryCharge * phys::kElementaryCharge;
    int i1 = static_cast<int>(Z1), i2 = static_cast<int>(Z2);
    SSF::Init(ssf, i1, i2, code);
    frame[0] = Vector(1, 0, 0);
    frame[1] = Vector(0, 1, 0);
    frame[2] = Vector(0, 0, 1);
    size_t bytes = size_t(n) * N_S * N_VALUES * sizeof(float);
    delete[] results; // (the previous pair's buffer is not needed any more)
    results = new (std::nothrow) float[size_t(n) * N_S * N_VALUES];
    if (results == nullptr) {
        std::cerr << "\n";
        Fatal(ExitCode::kNoMemory, "# Error: TC::Init, Can not allocate %zu bytes\n", bytes);
    }
    for (size_t k = 0; k < size_t(n) * N_S * N_VALUES; ++k) results[k] = 1.0f;
}

void TC::StartTrajectory(double E, const Vector& start) {
    // With the identity frame the transposed frame leaves the start point as it is.
    rp = start.x * frame[0] + start.y * frame[1] + start.z * frame[2];
    rt = Vector();
    double speed = std::sqrt(2.0 * E / m1);
    up = speed * frame[0];
    ut = Vector();
    // The first step covers 1e-13 m whatever the energy, so the step count depends little on how
    // fast the projectile is.
    dt = kStepLength / speed;
    dt2 = dt / 2.0;
    dtdt2 = dt * dt / 2.0;
    ap = at = apPrev = atPrev = Vector();
    lossA = lossB = 0.0;
}

void TC::Integrate() {
    // 100 Å, far beyond the 3 Å run-up, so the first pass is not taken for a receding pair.
    double rPrev = 1e-8;
    steps = 0;
    const double* phiTable = ssf.PhiTable;
    const double* dphiTable = ssf.DPhiTable;
    for (;;) {
        Vector d = rp - rt;
        r = Norm(d);
        if (r > rPrev && r > kSeparated) break;
        rPrev = r;
        Vector u = d * (1.0 / r);
        // r = 1.2345 Å gives q = 246.9, so k = 246 and f = 0.9. Past the cutoff Φ and Φ' stay 0,
        // the force vanishes and both atoms coast.
        double q = r * phys::kAngstromPerMetre / kScreeningStep;
        int k = static_cast<int>(q);
        double phi = 0.0, dphi = 0.0;
        if (k <= kCutoffIndex) {
            double f = q - k;
            phi = phiTable[k] + (phiTable[k + 1] - phiTable[k]) * f;
            dphi = dphiTable[k] + (dphiTable[k + 1] - dphiTable[k]) * f;
        }
        // dV/dr, J/m; Φ' is per Å.
        double F = (phys::kAngstromPerMetre * dphi - phi / r) * Q / r;
        // F is negative for a repulsive pair and u points from target to projectile, so the two
        // are pushed apart with equal and opposite forces.
        ap = u * (-F / m1);
        at = u * (F / m2);
        // Positions use the old velocities and the new accelerations; velocities the average
        // of the new and the previous accelerations.
        rp += up * dt + ap * dtdt2;
        rt += ut * dt + at * dtdt2;
        up += (ap + apPrev) * dt2;
        ut += (at + atPrev) * dt2;
        apPrev = ap;
        atPrev = at;
        ++steps;
    }
}

void TC::Results(double out[N_VALUES]) const {
    const Vector& e1 = frame[0];
    const Vector& e3 = frame[2];
    double E1 = 0.5 * m1 * Dot(up, up) / phys::kElementaryCharge;
    double E2 = 0.5 * m2 * Dot(ut, ut) / phys::kElementaryCharge;

    double ctheta = Dot(up * (1.0 / Norm(up)), e1);
    double t = std::tan(std::acos(ctheta));
    double L = Dot(rp, e1);
    double rho = std::sqrt(Dot(rp, rp) - L * L);
    // Follows the outgoing line back to the height p of the incoming one: L = 10, rho = 3, p = 1,
    // t = 0.5 give 10 - 2/0.5 = 6. Undeflected lines have no single crossing, hence the 0.
    double x1 = std::fabs(t) <= 1e-10 ? 0.0 : L - (rho - p) / t;

    double along = Dot(ut, e1);
    double tau;
    if (std::fabs(along) >= 1e-10) {
        tau = Dot(ut, e3) / along;
    } else {
        // A recoil at right angles to the path gets a huge slope, which makes the correction in x2
        // vanish instead of dividing by zero.
        tau = Dot(ut, e3) > 0.0 ? 1e30 : -1e30;
    }
    double x2 = std::fabs(tau) <= 1e-10 ? Dot(rt, e1) : Dot(rt, e1) - Dot(rt, e3) / tau;
    // The floor of 1e-5 m/s gives 0 rather than 0/0 for a target that has not moved.
    double cphi = along / std::max(Norm(ut), 1e-5);

    out[0] = x1 * phys::kAngstromPerMetre;
    out[1] = x2 * phys::kAngstromPerMetre;
    out[2] = cphi;
    out[3] = E1;
    out[4] = E2;
    out[5] = lossA / phys::kElementaryCharge;
    out[6] = lossB * phys::kAngstromPerMetre;
}

void TC::ComputeEnergy(int i) {
    std::time_t start = std::time(nullptr);
    double E = EnergyAt(i);
    // One orientation point: φ = θ = α = 0 gives the identity frame.
    (void)PhiAt(0);
    (void)ThetaAt(0);
    (void)AlphaAt(0);
    for (int j = 0; j < N_S; ++j) {
        p = ImpactAt(j) * 1e-10;
        StartTrajectory(E * phys::kElementaryCharge, Vector(-kStartDistance, 0.0, p));
        Integrate();
        double values[N_VALUES];
        Results(values);
        // Energy index 2 and impact index 3 start at (2·30 + 3)·7 = 441.
        for (int v = 0; v < N_VALUES; ++v)
            results[(size_t(i) * N_S + j) * N_VALUES + v] = static_cast<float>(values[v]);
    }
    double elapsed = std::difftime(std::time(nullptr), start);
    char text[128];
    std::snprintf(text, sizeof(text), "(%3d:%3d) %lf seconds", i, 0, elapsed);
    WriteProgress(text);
    std::snprintf(text, sizeof(text), "# Index %3d/%3d calculated in %.2lf seconds", i,
                  N_ENERGY - 1, elapsed);
    WriteProgress(text);
}

void TC::SAVE_ASCII(const char* path, int n, const std::string& inputs) const {
    char header[200];
    std::memset(header, '%', sizeof(header));
    int used =
        std::snprintf(header, sizeof(header), "nE=%2d,nS=%2d,nV=%1d", N_ENERGY, N_S, N_VALUES);
    // The text takes 16 characters, so a NUL stands at position 16 before the % fill; the string
    // is built with an explicit length and keeps all 200 bytes.
    header[used] = '\0';
    header[199] = '\n';
    std::string text(header, sizeof(header));
    char line[128];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < N_S; ++j) {
            const float* v = results + (size_t(i) * N_S + j) * N_VALUES;
            std::snprintf(line, sizeof(line), "%15.6f %15.6f %15.6f %15.6f %15.6f %15.6f %15.6f\n",
                          v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            text += line;
        }
    // What the table was computed from, and the checksum of the text before it.
    text += CacheStamp(inputs, text.size(), Checksum(text.data(), text.size()));
    const bool written = WriteThroughTemporary(path, "w", [&](FILE* f) {
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
    if (!written)
        Fatal(ExitCode::kCannotWrite, "# Error: TC::SAVE_ASCII, Can't open file %s (%s)", path,
              std::strerror(errno));
}
