// Pearson-family depth distributions and the dual-Pearson fit of a depth profile, as process
// simulators take implant tables: a head and a channeling tail, each a Pearson distribution of
// its own moments, and the share of the dose in the head.
//
// A Pearson density solves f'/f = −(x − m + a)/(c0 + c1 (x − m) + c2 (x − m)²) with, for mean
// m, straggle σ, skewness γ and kurtosis β (A = 10β − 12γ² − 18):
//   c0 = σ²(4β − 3γ²)/A,  c1 = a = σγ(β + 3)/A,  c2 = (2β − 3γ² − 6)/A
// (Pearson 1895; Hobler, Langer, Selberherr, Solid-State Electron. 30, 445 (1987) for implant
// profiles). The sign of c1² − 4c0c2 and of c2 picks the type (I, IV, VI, and the limits
// between them); the density is integrated from this equation on the grid, so every type comes
// out of the same code, zero beyond a bounded type's end. Moments with A > 0 (β above
// 1.2γ² + 1.8) give c0 > 0: the fit keeps to them, so it always returns a distribution.
#pragma once

#include <vector>

struct PearsonShape {
    double Mean = 0.0, Straggle = 1.0; // nm
    double Skewness = 0.0, Kurtosis = 3.0;
};

// The smallest kurtosis the fit lets a distribution of skewness γ have: a little above the line
// A = 0 (β = 1.2γ² + 1.8).
double LeastKurtosis(double skewness);

// The density of `shape` (per nm, summing to 1 over the grid) at the middles of `bins` bins of
// `width` nm from depth 0; all zero when the shape has no density on the grid.
std::vector<double> PearsonDensity(const PearsonShape& shape, int bins, double width);

struct DualPearsonFit {
    bool Fitted = false; // false only for a profile that is zero everywhere
    PearsonShape Head, Tail;
    double HeadFraction = 1.0; // of the dose
    // Root mean square of log10(fit/profile) over the bins fitted, and how many there were.
    double RmsLog = 0.0;
    int Bins = 0;
    // The fitted profile (atoms/cm³) at the bins' middles: head, tail.
    std::vector<double> HeadCurve, TailCurve;
};

// Fits C(x) = D·[r·f_head(x) + (1 − r)·f_tail(x)] to the profile `concentration` (atoms/cm³ at
// the middles of bins of `width` nm from depth 0; D its integral) in log space, over the bins
// above zero down to `decades` below the peak, weighting each by its records (a bin's log error
// goes as 1/√records). Starts from the profile's own moments; a single Pearson (r = 1) when
// the tail does not improve the fit, or when fewer than six bins are there to fit (then the
// Pearson of the profile's moments as they are).
DualPearsonFit FitDualPearson(const std::vector<double>& concentration,
                              const std::vector<double>& records, double width,
                              double decades = 3.0);
