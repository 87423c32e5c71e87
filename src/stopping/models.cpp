/*
 * Computes the stopping from formulas, picked by index from two tables of functions.
 * SelectedStopping calls the chosen stopping model; the two that are not zero go through
 * EffectiveChargeStopping, which multiplies the unit-charge result of ElectronGasStopping by a
 * squared effective charge built on the chosen ionization formula. Nothing is stored between
 * calls.
 */
#include "stopping/models.h"

#include <cmath>

namespace {
constexpr double kFermiFactor = 1.919158292678; // k_F·r_s = (9π/4)^(1/3), atomic units
constexpr double kHartreeOverBohrInEv = 51.42;  // eV/Å per atomic unit of stopping (rounded)

double NoStopping(double, double, double, const StoppingChoice&) {
    return 0.0;
}
// Effective charge at the local one-electron radius.
double LocalRadiusStopping(double v, double Z, double rs, const StoppingChoice& c) {
    return EffectiveChargeStopping(v, Z, rs, rs, c.Ionization);
}
// Effective charge at the layer's RS0.
double LayerRadiusStopping(double v, double Z, double rs, const StoppingChoice& c) {
    // The local density still enters through rs in the unit-charge stopping; only the charge is
    // tied to RS0.
    return EffectiveChargeStopping(v, Z, rs, c.RS0, c.Ionization);
}

double Positive(double q) {
    return q > 0.0 ? q : 0.0;
}
double ZblIonization(double y) {
    // At y = 0.1 the exponent is about +0.033, so the difference is negative and q becomes 0.
    return Positive(1.0 - std::exp(0.803 * std::pow(y, 0.3) - 1.3167 * std::pow(y, 0.6) -
                                   0.38157 * y - 0.008983 * y * y));
}
double BkIonization(double y) {
    return Positive(1.0 - std::exp(-0.92 * y));
}
double CgjIonization(double y) {
    return Positive(1.0 - std::exp(-0.95 * (y - 0.07)));
}
double MpIonization(double y) {
    // The two pieces nearly meet at y = 0.6: 0.400 from the square, 0.396 from the exponential.
    return Positive(y < 0.6 ? 1.1111111 * y * y : 1.0 - std::exp(-2.0 * (y - 0.3483)));
}
} // namespace

// The position is the model's index in StoppingChoice and in the cache file name, so reordering
// entries changes what a stored index selects.
const StoppingModelEntry StoppingModels[kStoppingModels] = {
    {"None", "No stopping", NoStopping},
    {"ZBL", "BK stopping", LocalRadiusStopping},
    {"Our", "Our model", LayerRadiusStopping},
    {"?", "This help", NoStopping},
};

const IonizationModelEntry IonizationModels[kIonizationModels] = {
    {"ZBL", "ZBL ionization", ZblIonization},
    {"BK", "BK  ionization", BkIonization},
    {"CGJ", "CGJ ionization", CgjIonization},
    {"MP", "MP  ionization", MpIonization},
};

double ElectronGasStopping(double v, double rs) {
    const double kF = kFermiFactor / rs;
    const double chi2 = 0.1658591099016 * rs;
    const double f = 1.0 + 2.0 * chi2 / 3.0;
    const double g = 1.0 - chi2 / 3.0;
    const double wp = std::sqrt(3.0 / (rs * rs * rs)); // plasma frequency
    // Low speed: friction in the electron gas; high speed: the Bethe-like logarithm.
    const double low = std::exp(-(rs - 2.197) * (rs - 2.197) / 15.8) * 1.644 *
                       (std::log(f / chi2) - g / f) * 0.21220659078919377 * kF / (g * g);
    const double high = std::log(2.0 * v * v / wp) * (kF / v) * wp * wp / (v * v);
    // The high-speed stopping peaks at vc, where 2v²/wp = e, and falls off below it, so only low
    // serves there; above vc the smaller form wins. For rs = 2, wp is 0.612 and vc 0.912.
    const double vc = std::sqrt(wp * 0.5 * 2.718281828459045);
    const double chosen = (vc <= v && high <= low) ? high : low;
    return (v / kF) * chosen * kHartreeOverBohrInEv;
}

double EffectiveChargeStopping(double v, double Z, double rs, double r, int ionization) {
    const double Sp = ElectronGasStopping(v, rs);
    if (Z < 2.0) return Sp;
    const double kr = kFermiFactor / r;
    double vr; // relative speed of ion and electrons
    // Both branches give 1.2·v at kr = v, so the relative speed has no jump; at v = 0 it is
    // 0.75·kr.
    if (kr < v) {
        vr = v * (1.0 + 0.2 * kr * kr / (v * v));
    } else {
        vr = 0.75 * kr *
             (1.0 + 0.6666666666666666 * v * v / (kr * kr) -
              0.06666666666666667 * v * v * v * v / (kr * kr * kr * kr));
    }
    // The exponents are the decimals of the model, not 2/3 and 1/3.
    const double q = IonizationModels[ionization].Function(vr / std::pow(Z, 0.6666666));
    const double N = 1.0 - q;
    const double lambda =
        0.4801 * std::pow(N, 0.666666) / ((1.0 - 0.143 * N) * std::pow(Z, 0.333333));
    const double x = 4.0 * lambda / r;
    // A fully stripped ion (q = 1, N = 0) has lambda = 0 and gamma = 1, hence the full Z²; bound
    // electrons screen less at small r, where x grows.
    const double gamma = q + 0.5 * N * std::log(1.0 + x * x);
    return Z * Z * gamma * gamma * Sp;
}

double SelectedStopping(const StoppingChoice& choice, double v, double Z, double rs) {
    return StoppingModels[choice.Stopping].Function(v, Z, rs, choice);
}
