/*
 * Turns the random draws of each site into an amplitude and three signed quantiles, through a
 * kernel picked once for the processor. No site depends on another, so a block may be split at any
 * index, as the tail call of the vector kernel does.
 */
#include "structure/thermal_factors.h"

#include "structure/thermal.h"
#include "support/dispatch.h"

namespace {
inline void SiteFactors(const ThermalBlock& in, int c, double* amplitude, double* qx, double* qy,
                        double* qz) {
    // Site 2 reads uniforms 8 to 11 and signs 6 to 8.
    const int32_t* u = in.Uniforms + 4 * c;
    const int32_t* s = in.Signs + 3 * c;
    const int species = SpeciesHeld(u[0], in.FractionA[c], in.SpeciesA[c], in.SpeciesB[c]);
    // Amplitudes follow the quantiles in the same table.
    amplitude[c] = in.Table[kThermalQuantiles + species];
    // A draw of 8388608 (0.5·2^24) shifted right by 13 reads quantile 1024.
    qx[c] = SignedQuantile(in.Table, u[1], s[0]);
    qy[c] = SignedQuantile(in.Table, u[2], s[1]);
    qz[c] = SignedQuantile(in.Table, u[3], s[2]);
}
} // namespace

void ThermalFactorsFrom(const ThermalBlock& in, int first, int m, double* amplitude, double* qx,
                        double* qy, double* qz) {
    for (int c = first; c < m; ++c) SiteFactors(in, c, amplitude, qx, qy, qz);
}
void ThermalFactorsPortable(const ThermalBlock& in, int m, double* amplitude, double* qx,
                            double* qy, double* qz) {
    ThermalFactorsFrom(in, 0, m, amplitude, qx, qy, qz);
}

namespace {
const ThermalFactorsKernel kFactors = PickKernel<ThermalFactorsKernel>(
    ThermalFactorsPortable, kThermalFactorsAvx2, InstructionSet::Avx2);
} // namespace

void ThermalFactors(const ThermalBlock& in, int m, double* amplitude, double* qx, double* qy,
                    double* qz) {
    kFactors(in, m, amplitude, qx, qy, qz);
}
