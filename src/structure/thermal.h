// Thermal vibrations (Debye model): one rms amplitude per species, and normal deviates drawn
// from a precomputed quantile table so that a displacement costs one lookup per component.
#pragma once

#include "structure/atom.h"
#include "support/library_rand.h"
#include "support/random.h"

constexpr int kThermalQuantiles = 2048; // non-negative normal quantiles, entry 0 = 0
constexpr int kThermalSlots = 103;      // amplitude slots by species index (0 unused)

// [0, 2048): quantiles; [2048, 2048+103): amplitudes (Å) by species index.
extern double ThermalTable[kThermalQuantiles + kThermalSlots];

// Fills the quantile table and the amplitude of every species with a positive Debye
// temperature, at temperature T (K). T = 0: zero-point motion only; T < 0: no vibration.
void MakeThermalTables(double* table, List<Atom>& atoms, double T);

// The scaled Debye function D(x) = Φ(x)/x + 1/4 with x = θ/T (series branch up to 2.16).
double DebyeD(double x);

// Adds an independent normal displacement to each component of P (x, y, z in turn), each from
// one draw of g and one of the library rand() stream for the sign (0..2147483647; the lower
// half makes it negative). Inline: it runs for every examined lattice site.
inline double ThermalComponent(double amplitude, RandomGenerator& g) {
    double m = amplitude * ThermalTable[static_cast<int>(2048.0 * Uniform(g))];
    return LibraryRand() <= 1073741822 ? -m : m;
}
inline void ThermalDisplace(Vector& P, int species, RandomGenerator& g) {
    const double a = ThermalTable[kThermalQuantiles + species];
    P.x += ThermalComponent(a, g);
    P.y += ThermalComponent(a, g);
    P.z += ThermalComponent(a, g);
}
