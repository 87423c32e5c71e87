// Thermal vibrations (Debye model): one rms amplitude per species, and normal deviates drawn
// from a precomputed quantile table so that a displacement costs one lookup per component.
#pragma once

#include <cstdint>
#include <cstring>

#include "structure/atom.h"
#include "support/library_rand.h"
#include "support/random.h"

constexpr int kThermalQuantiles = 2048; // non-negative normal quantiles, entry 0 = 0
constexpr int kThermalSlots = 103;      // amplitude slots by species index (0 unused)

// [0, 2048): quantiles; [2048, 2048+103): amplitudes (Å) by species index. Made at the start
// of every block (its temperature), read-only during the ion loop.
struct ThermalTable {
    double Values[kThermalQuantiles + kThermalSlots] = {};
};

// Fills the quantile table and the amplitude of every species with a positive Debye
// temperature (also into the species' TAmp), at temperature T (K). T = 0: zero-point motion
// only; T < 0: no vibration.
void MakeThermalTables(ThermalTable& table, std::vector<Atom>& atoms, double T);

// The scaled Debye function D(x) = Φ(x)/x + 1/4 with x = θ/T (series branch up to 2.16).
double DebyeD(double x);

// The normal deviate of one component before the amplitude scales it, from one draw of g
// (as value·2^24: the quantile index trunc(2048·draw) is uniform >> 13) and one of rand().
inline double SignedQuantile(const double* values, int32_t uniform, int32_t sign) {
    uint64_t bits;
    std::memcpy(&bits, &values[uniform >> 13], sizeof bits);
    bits ^= uint64_t(sign <= 1073741822) << 63; // negative for the lower half
    double q;
    std::memcpy(&q, &bits, sizeof q);
    return q;
}
// Adds an independent normal displacement to each component of P (x, y, z in turn) of the
// species' amplitude, from draws already taken: three of g (as value·2^24) and three of the
// rand() stream.
inline void ThermalDisplace(const ThermalTable& t, Vector& P, int species, const int32_t* uniforms,
                            const int32_t* signs) {
    const double a = t.Values[kThermalQuantiles + species];
    // a·(±q) is ±(a·q) exactly: the sign may be taken before the product.
    P.x += a * SignedQuantile(t.Values, uniforms[0], signs[0]);
    P.y += a * SignedQuantile(t.Values, uniforms[1], signs[1]);
    P.z += a * SignedQuantile(t.Values, uniforms[2], signs[2]);
}
// The same, drawing: each component takes one value of g, then one of the library rand()
// stream for its sign (0..2147483647; the lower half makes it negative).
inline void ThermalDisplace(const ThermalTable& t, Vector& P, int species, RandomGenerator& g,
                            LibraryRandState& signStream) {
    int32_t uniforms[3], signs[3];
    for (int c = 0; c < 3; ++c) {
        uniforms[c] = static_cast<int32_t>(Uniform(g) / kDrawScale);
        signs[c] = LibraryRand(signStream);
    }
    ThermalDisplace(t, P, species, uniforms, signs);
}
