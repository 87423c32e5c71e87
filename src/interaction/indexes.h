// The fixed grids of the nuclear tables: 72 energies and 30 impact parameters, with one point
// for each of the three orientation angles.
#pragma once

#include "support/fatal.h"

constexpr int N_ENERGY = 72;
constexpr int N_S = 30;
constexpr int N_PHI = 1;
constexpr int N_THETA = 1;
constexpr int N_ALPHA = 1;
constexpr int N_VALUES = 7; // x1, x2, cos φ, E1, E2, lossA, lossB

// Energies, eV. The values are data, used as listed (the fourth of each decade is
// 20.08546611·10^k, not 10^(1.25+k)).
extern const double EnergyGrid[N_ENERGY];
// Impact parameters, Å.
extern const double ImpactGrid[N_S];

inline double EnergyAt(int index) {
    ZBX_CHECK(index >= 0 && index <= N_ENERGY - 1);
    return EnergyGrid[index];
}
inline double ImpactAt(int index) {
    ZBX_CHECK(index >= 0 && index <= N_S - 1);
    return ImpactGrid[index];
}
inline double PhiAt(int index) {
    ZBX_CHECK(index >= 0 && index <= N_PHI - 1);
    return 0.0;
}
inline double ThetaAt(int index) {
    ZBX_CHECK(index >= 0 && index <= N_THETA - 1);
    return 0.0;
}
inline double AlphaAt(int index) {
    ZBX_CHECK(index >= 0 && index <= N_ALPHA - 1);
    return 0.0;
}
