// The thermal displacement of a block of lattice sites, from draws already taken, as factors:
// the amplitude of the species each site holds and the signed normal quantile of each
// component. a·q is ThermalDisplace's component bit for bit (a sign taken before or after a
// product is the same), so the positions follow as one vectorizable pass.
#pragma once

#include <cstdint>

#include "support/random.h"

// The species that a site holds for one search, from the site's first draw (value·2^24).
inline int SpeciesHeld(int32_t draw, double fractionA, int speciesA, int speciesB) {
    return draw * kDrawScale < fractionA ? speciesA : speciesB;
}

// Per site c (0 <= c < m): uniforms[4c] picks the species (A when its value·2^-24 is below
// fractionA[c]), uniforms[4c+1..4c+3] and signs[3c..3c+2] give the x, y, z quantiles.
struct ThermalBlock {
    const double* Table; // ThermalTable::Values
    const int32_t* Uniforms;
    const int32_t* Signs;
    const double* FractionA;
    const int* SpeciesA;
    const int* SpeciesB;
};
void ThermalFactors(const ThermalBlock& in, int m, double* amplitude, double* qx, double* qy,
                    double* qz);

// The versions behind ThermalFactors, for the tests: the portable one (also over the sites
// first..m-1 only, for the vector kernel's tail) and the AVX2 one (four sites at a time; null
// where the build has none; same numbers).
using ThermalFactorsKernel = void (*)(const ThermalBlock& in, int m, double* amplitude, double* qx,
                                      double* qy, double* qz);
void ThermalFactorsPortable(const ThermalBlock& in, int m, double* amplitude, double* qx,
                            double* qy, double* qz);
void ThermalFactorsFrom(const ThermalBlock& in, int first, int m, double* amplitude, double* qx,
                        double* qy, double* qz);
extern const ThermalFactorsKernel kThermalFactorsAvx2;
