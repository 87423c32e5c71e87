// The first four moments of a depth profile and, when they admit one, the Pearson IV profile
// next to a Gaussian of the same mean and straggle, both normalised to the dose.
#pragma once

#include "stats/hist.h"

struct PearsonMoments {
    double mean;       // m1, Å
    double straggle;   // σ, Å
    double skewness;   // γ
    double kurtosis;   // β
    double b0, b1, b2; // Pearson coefficients
    bool exists;       // b1² − 4·b0·b2 < 0
};

PearsonMoments ComputePearsonMoments(const Hist& hist);
// FOLDER/PearsonIV_pp.dat; skipped silently when it cannot be created. A histogram
// without weight or depth range writes the header lines and "# Cannot generate a Pearson IV".
void WritePearsonIV(const char* folder, const Hist& hist, int p);
