#include "stopping/nonlocal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "run/simulation.h"
#include "stopping/models.h"
#include "structure/crystal.h"
#include "support/console.h"
#include "support/constants.h"
#include "support/fatal.h"

STP TheSTP;

namespace {
constexpr double kSpeedStep = 0.002;  // atomic units
constexpr double kRadiusStep = 0.02;  // bohr
constexpr double kGridOffset = 0.001; // both grids start here
// Speed in atomic units is k·√E with k = √(kSpeedFactor/M), E in eV, M in amu.
constexpr double kSpeedFactor = 4.0028650643040303e-5;
} // namespace

double OneElectronRadius(double density) {
    // (3/(4π n))^(1/3) in Å, then in bohr.
    return std::cbrt(0.238732414637843 / density) / phys::kBohrRadiusM * 1e-10;
}

void NonLocalTableName(char* name, size_t size, int Z) {
    std::snprintf(name, size, "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat", TableDirectory(), Z,
                  StoppingModel, IonizationModel, double(float(CurrentRS0)));
}

double* STP::Prepare(int Z, double exactZ, double rs) {
    (void)rs;
    double* table = static_cast<double*>(std::malloc(kStoppingTableBytes));
    if (table == nullptr) Fatal(ExitCode::kNoMemory, "#Error: STP::Stopping, No memory");
    char path[512];
    NonLocalTableName(path, sizeof(path), Z);
    if (FILE* f = std::fopen(path, "rb")) {
        std::cerr << "# Reading " << path;
        size_t got = std::fread(table, 1, kStoppingTableBytes, f);
        std::fclose(f);
        if (got == kStoppingTableBytes) {
            std::cerr << kCorrectMarker << std::endl;
            return table;
        }
        // A short cache file is never used: the table is computed again.
        std::cerr << " incomplete (" << got << " of " << kStoppingTableBytes << " bytes)"
                  << std::endl;
    }
    std::cerr << "# Generating non-local inelastic stopping table Z = " << Z;
    double r = kGridOffset;
    for (int j = 0; j < kStoppingRadii; ++j, r += kRadiusStep) {
        double v = kGridOffset;
        double* row = table + size_t(j) * kStoppingSpeeds;
        for (int i = 0; i < kStoppingSpeeds; ++i, v += kSpeedStep)
            row[i] = SelectedStopping(v, exactZ, r);
    }
    std::cerr << kCorrectMarker << std::endl;
    std::string temporary = std::string(path) + ".tmp." + std::to_string(getpid());
    FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(table, 1, kStoppingTableBytes, f) == kStoppingTableBytes;
    if (f) ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path) != 0) {
        std::remove(temporary.c_str());
        Fatal(ExitCode::kCannotWrite, "# Error, STP::Stopping, Can't write in %s", path);
    }
    return table;
}

double STP::Stopping(double v, double Z, double rs) {
    const int Zi = static_cast<int>(Z);
    double*& table = tables[Zi][CurrentLayerIndex];
    if (table == nullptr) table = Prepare(Zi, Z, rs);
    return Interpolate(table, v, Z, rs);
}

inline double STP::Interpolate(const double* table, double v, double Z, double rs) {
    // Entry (j, i) was computed at r_s = 0.001 + 0.02·j, v = 0.001 + 0.002·i; the lookup
    // places it 0.001 lower on both axes.
    const int j = static_cast<int>(rs / kRadiusStep);
    const int i = static_cast<int>(v / kSpeedStep);
    if (j < kStoppingRadii - 1 && i < kStoppingSpeeds - 1 && j >= 0 && i >= 0) {
        const double t = v * kStoppingSpeeds / 5.5 - i;
        const double* row = table + size_t(j) * kStoppingSpeeds + i;
        const double a = row[0] + (row[1] - row[0]) * t;
        const double b =
            row[kStoppingSpeeds] + (row[kStoppingSpeeds + 1] - row[kStoppingSpeeds]) * t;
        return a + (b - a) * (rs * kStoppingRadii / 6.0 - j);
    }
    return SelectedStopping(v, Z, rs);
}

const SSF& STP::PairScreening(int Z1, int Z2) {
    SSF*& ssf = screening[Z1][Z2];
    if (ssf == nullptr) {
        ssf = new SSF;
        SSF::Init(*ssf, Z1, Z2, kUniversal);
    }
    return *ssf;
}

double STP::PathLoss(const EDT& density, double Z1, double M1, const Vector& P, const Vector& u,
                     double E, double E2, double L, double Z2) {
    const double h = L / kPathPoints;
    const double k = std::sqrt(kSpeedFactor / M1);
    const double g = (E2 - E) / L;
    // Q = Z1·Z2·e²/(4πε0) in eV·Å.
    const double Q =
        Z1 * Z2 * phys::kElementaryCharge * phys::kCoulombConstant * phys::kAngstromPerMetre;
    const SSF* ssf = Z2 != 0.0 ? &PairScreening(int(Z1), int(Z2)) : nullptr;
    // The near atoms, copied once for the 30 points.
    constexpr int kMaxNear = 64;
    Vector near[kMaxNear];
    int nearCount = 0;
    if (ssf)
        for (auto* node = NearAtoms.NumberOfElements() ? NearAtoms.Begin : nullptr;
             node && nearCount < kMaxNear; node = node->Next)
            near[nearCount++] = node->Data;
    const int Zi = static_cast<int>(Z1);
    const double* table = nullptr;

    double S = 0.0, A = 0.0, s = 0.0;
    Vector X = P;
    while (s < L) {
        double V = 0.0; // screened Coulomb energy of the ion among the near lattice atoms
        if (ssf) {
            for (int a = 0; a < nearCount; ++a) {
                double R = Distance(X, near[a]);
                double t = R / kScreeningStep;
                int n = static_cast<int>(t);
                if (n > 997) continue;
                double phi = ssf->PhiTable[n] + (ssf->PhiTable[n + 1] - ssf->PhiTable[n]) * (t - n);
                V += phi / R;
            }
            V *= Q;
        }
        A += g * h;
        const double T = E + A - V - h * S; // energy at this point after the loss so far
        double point = 0.0;
        if (T >= 0.0) {
            double rs = OneElectronRadius(density.DensityAt(X.x, X.y, X.z));
            if (table == nullptr) {
                double*& slot = tables[Zi][CurrentLayerIndex];
                if (slot == nullptr) slot = Prepare(Zi, Z1, rs);
                table = slot;
            }
            point = Interpolate(table, std::sqrt(T) * k, Z1, rs);
        }
        X += h * u;
        S += point;
        s += h;
    }
    return S * h;
}

void STP::Release() {
    for (auto& row : tables)
        for (double*& t : row) {
            std::free(t);
            t = nullptr;
        }
}

STP::~STP() {
    Release();
    for (auto& row : screening)
        for (SSF*& ssf : row) {
            delete ssf;
            ssf = nullptr;
        }
}
