#include "stopping/local.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/console.h"
#include "support/constants.h"
#include "support/fatal.h"

namespace {
constexpr double kFrictionStep = 0.015;                // Å
constexpr double kFrictionOffset = 0.001;              // Å, distance of entry 0
constexpr double kFrictionMax = 15.0;                  // Å
constexpr double kReducedStep = 0.02;                  // step of the reduced distance in the sums
constexpr double kReducedMax = 30.0;                   // reduced distance where the sums stop
constexpr double kFrictionScale = 7.549079e-15;        // N·s/m per unit of Z²·∫φ²/x
constexpr double kBohrSpeedUnit = phys::kBohrVelocity; // m/s
constexpr double kV0Squared = 0.7 * 0.7; // (0.7 atomic units)², the double 0.48999999999999994
constexpr double kSpeedFactor = 4.0028650643040303e-5; // speed (a.u.) = √(kSpeedFactor·E/M)
} // namespace

void LocalTableName(char* name, size_t size, int ZA, int ZB) {
    std::snprintf(name, size, "%sInelLocal_%02d_%02d.dat", TableDirectory(), std::min(ZA, ZB),
                  std::max(ZA, ZB));
}

std::string LocalInputs(int ZA, int ZB) {
    char inputs[64];
    std::snprintf(inputs, sizeof(inputs), "local ZA=%d ZB=%d points=%d", std::max(ZA, ZB),
                  std::min(ZA, ZB), kFrictionPoints);
    return inputs;
}

void Inel::PrepareScreening(int ZA, int ZB) {
    if (ZA == workZA && ZB == workZB) return;
    SSF::Init(work, ZA, ZB, kUniversal);
    screeningLength =
        phys::kScreeningLengthA / (std::pow(double(ZA), 0.23) + std::pow(double(ZB), 0.23));
    workZA = ZA;
    workZB = ZB;
}

double Inel::G(double p, int ZA, int ZB) const {
    // The surface dividing the electrons of the two atoms lies at the fraction α of their
    // distance from the heavier one.
    const double alpha = 1.0 / (1.0 + std::pow(double(ZB) / ZA, 1.0 / 6.0));
    auto integral = [&](double x0) {
        if (x0 >= kReducedMax) return 1e-10;
        double sum = 0.0;
        for (double x = x0; x < kReducedMax; x += kReducedStep) {
            double t = x * screeningLength / kScreeningStep;
            int i = static_cast<int>(t);
            double phi =
                i < kScreeningPoints - 2
                    ? work.PhiTable[i] + (work.PhiTable[i + 1] - work.PhiTable[i]) * (t - i)
                    : 0.0;
            sum += phi * phi / x * kReducedStep;
        }
        return sum;
    };
    const double IA = integral(std::cbrt(double(ZA)) * alpha * p / 0.4685025144);
    const double IB = integral(std::cbrt(double(ZB)) * (1.0 - alpha) * p / 0.4685025144);
    return (double(ZA) * ZA * IA + double(ZB) * ZB * IB) * kFrictionScale;
}

void Inel::Prepare(int Z1, int Z2) {
    const int ZA = std::max(Z1, Z2), ZB = std::min(Z1, Z2);
    ZBX_CHECK(ZB >= 0 && ZA < kFrictionZ);
    if (tables[ZA][ZB] != nullptr) return;
    PrepareScreening(ZA, ZB);
    double* table = static_cast<double*>(std::malloc(kFrictionPoints * sizeof(double)));
    if (table == nullptr) Fatal(ExitCode::kNoMemory, "# Error: Inel::FFF, No memory");
    tables[ZA][ZB] = table;
    char name[512];
    LocalTableName(name, sizeof(name), ZA, ZB);
    const std::string inputs = LocalInputs(ZA, ZB);
    const std::string path = CachePath(name, inputs);
    if (ReadStampedBinary(path, table, kFrictionPoints * sizeof(double), inputs)) {
        std::cerr << "# Reading " << path << Correct << std::endl;
        return;
    }
    BeforeComputingTable(path);
    ReportOtherVariant(name, path);
    std::cerr << "# Generating     local inelastic stopping table, Z1 = " << double(ZA)
              << ", Z2 = " << double(ZB) << " : ";
    int k = 0;
    for (double p = kFrictionOffset; p <= kFrictionMax && k < kFrictionPoints; p += kFrictionStep)
        table[k++] = G(p, ZA, ZB);
    std::cerr << k << Correct << std::endl;
    if (!WriteStampedBinary(path, table, kFrictionPoints * sizeof(double), inputs))
        Fatal(ExitCode::kCannotWrite, "# Error: Inel::FFF, Can't write in %s (%s)", path.c_str(),
              std::strerror(errno));
}

double Inel::FFF(double R, double Z1, double Z2) {
    const int ZA = static_cast<int>(std::max(Z1, Z2));
    const int ZB = static_cast<int>(std::min(Z1, Z2));
    const double* table = tables[ZA][ZB];
    ZBX_CHECK(table != nullptr); // prepared before the ion loop
    // Entry k was computed at 0.001 + 0.015·k Å; the lookup places it at 0.015·k.
    const int k = static_cast<int>(R / kFrictionStep);
    if (k < kFrictionPoints - 1)
        return table[k] + (table[k + 1] - table[k]) * (R * 1000.0 / 15.0 - k);
    PrepareScreening(ZA, ZB);
    return G(R, ZA, ZB);
}

double Inel::LocalLoss(const FrictionPair& pair, const CollisionLegs& legs) {
    const double Z1 = pair.Z1, M1 = pair.M1, Z2 = pair.Z2;
    // Copies: FFF may write the screening it works with, so the compiler could not keep
    // referenced values in registers.
    const Vector P = legs.P, dIn = legs.In, QStart = legs.QStart, QEnd = legs.QEnd;
    const Vector uOut = legs.PartnerOut, dOut = legs.Out;
    const double EStart = legs.EStart, EEnd = legs.EEnd, L = legs.L;
    if (!(L > 0.0) || !(EStart > 0.0)) return 0.0; // a leg of no length, an atom at rest
    const double h = L / 6.0;                      // six points per leg
    const double k = std::sqrt(kSpeedFactor / M1);
    const Vector dQ = (QEnd - QStart) * (1.0 / 6.0);
    // FFF's lookup, with the pair's table found once (every leg point is one lookup).
    const double* table =
        tables[static_cast<int>(std::max(Z1, Z2))][static_cast<int>(std::min(Z1, Z2))];
    ZBX_CHECK(table != nullptr);
    auto friction = [&](double R) {
        const int k = static_cast<int>(R / kFrictionStep);
        if (k < kFrictionPoints - 1)
            return table[k] + (table[k + 1] - table[k]) * (R * 1000.0 / 15.0 - k);
        return FFF(R, Z1, Z2); // beyond the table: computed
    };

    // Incoming leg: the speed follows the energy from EStart to EEnd. The weight w blends the
    // low-speed form (friction × speed) into the high-speed form 0.7/speed around 0.7 a.u.
    double S1 = 0.0, s = 0.0;
    Vector X = P, Y = QStart;
    while (s < L) {
        const double E = EStart + (EEnd - EStart) * s / L;
        const double v = k * std::sqrt(E);
        const double F = friction(Distance(X, Y));
        if (v > 0.0) {
            const double g = std::exp(-v * v / kV0Squared);
            const double w = 2.0 * g / (g * g + 1.0);
            const double low = F * 0.7 / (v * kBohrSpeedUnit);
            S1 += low + (F * v * kBohrSpeedUnit - low) * w;
        }
        X += h * dIn;
        Y += dQ;
        s += h;
    }

    // Outgoing leg, at the speed of the start of the incoming leg.
    const Vector u = Normalized(uOut);
    const double step = Norm(dQ);
    const double v = k * std::sqrt(EStart);
    const double g = std::exp(-v * v / kV0Squared);
    const double w = 2.0 * g / (g * g + 1.0);
    const double low2 = 0.7 / (kBohrSpeedUnit * v);
    double S2 = 0.0;
    s = 0.0;
    while (s < L) {
        const double F = friction(Distance(X, Y));
        S2 += F * low2 + w * F * (kBohrSpeedUnit * v - low2);
        X += h * dOut;
        Y += step * u;
        s += h;
    }
    return (S1 + S2) * h * 1e-10 / phys::kElementaryCharge;
}

void Inel::Release() {
    for (auto& row : tables)
        for (double*& t : row) {
            std::free(t);
            t = nullptr;
        }
}
