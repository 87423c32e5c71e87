#include "structure/thermal.h"

#include <cmath>
#include <cstdlib>

#include "support/constants.h"
#include "support/fatal.h"

namespace {
// B_k = Bernoulli(2k+2) / ((2k+3)·(2k+2)!), the series coefficients of D(x) - 1/x.
constexpr double kDebyeSeries[10] = {
    0.02777777777777778,   -0.0002777777777777778,  4.72411186696901e-06,  -9.185773074661964e-08,
    1.8978869988971e-09,   -4.0647616451442256e-11, 8.921691020456452e-13, -1.9939295860721074e-14,
    4.518980029619918e-16, -1.035651761218247e-17};
constexpr double kSeriesLimit = 2.16; // x at or below which the series is used
} // namespace

double DebyeD(double x) {
    if (x <= kSeriesLimit) {
        double D = 1.0 / x;
        double power = x; // x^(2k+1)
        for (double b : kDebyeSeries) {
            D += b * power;
            power *= x * x;
        }
        return D;
    }
    // Asymptotic form: π²/(6x²) + 1/4 minus the exponentially small tail terms.
    double D = 9.869604401089358 / (6.0 * x * x) + 0.25;
    for (int k = 1; k <= 10; ++k) {
        double kx = k * x;
        D -= std::exp(-kx) * (1.0 / kx + 1.0) / kx;
        if ((k + 1) * x > 160.0) break;
    }
    return D;
}

void MakeThermalTables(ThermalTable& thermal, std::vector<Atom>& atoms, double T) {
    double* table = thermal.Values;
    // Upper-tail normal quantiles of p = 0.5 - i/4097, rational approximation 26.2.23 of
    // Abramowitz & Stegun, Handbook of Mathematical Functions.
    table[0] = 0.0;
    double p = 0.5;
    for (int i = 1; i < kThermalQuantiles; ++i) {
        p -= 0.000244081034903588; // 1/4097
        double t = std::sqrt(-2.0 * std::log(p));
        table[i] = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                           (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
    }
    ZBX_CHECK(!atoms.empty());
    int j = 0;
    for (Atom& atom : atoms) {
        ++j;
        double theta = atom.TDebye;
        if (theta <= 0.0) continue;
        double D = T > 0.0 ? DebyeD(theta / T) : (T == 0.0 ? 0.25 : 0.0);
        atom.TAmp = phys::kThermalAmplitudeFactor * std::sqrt(D / (theta * atom.W));
        table[kThermalQuantiles + j] = atom.TAmp;
    }
}
