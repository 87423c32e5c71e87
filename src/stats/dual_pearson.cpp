/*
 * Fits one or two Pearson distributions to a binned depth profile by minimizing a weighted log
 * misfit. FitDualPearson gathers the dose and bin weights in a Target, encodes the profile's
 * moments as free parameters and hands them to Refine, which restarts Minimize. Each trial point
 * goes through Misfit and Model, which decode it and call PearsonDensity for the curves. The
 * single fit comes first because its result seeds the head and tail of the dual one. Target.Dual
 * tells Model and Misfit how many parameters count, so it must match the parameters whenever they
 * are called.
 */
#include "stats/dual_pearson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
constexpr int kSubsteps = 8;             // integration points per bin
constexpr double kLeastA = 0.05;         // A kept above this (kurtosis above the A = 0 line)
constexpr double kLargestSkewness = 6.0; // |γ| of a fitted shape
// Floor under the model before its logarithm. A bounded type is zero beyond its end, and a bin
// there then costs a very large but finite misfit instead of an infinite one.
constexpr double kSmallestDensity = 1e-300;
constexpr int kFewestBins = 6; // fitted; fewer: the Pearson of the profile's moments

// Moments of the binned profile (bin middles, weights c_i).
PearsonShape ProfileMoments(const std::vector<double>& c, double width) {
    // Two passes, since the central moments need the mean first. For c = {1, 3} and width 2 the
    // middles are 1 and 3, so m0 = 4, m1 = 10, the mean is 2.5 and v = 0.75.
    double m0 = 0, m1 = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        m0 += c[i];
        m1 += c[i] * (i + 0.5) * width;
    }
    PearsonShape s;
    if (!(m0 > 0)) return s;
    s.Mean = m1 / m0;
    double v = 0, k3 = 0, k4 = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const double d = (i + 0.5) * width - s.Mean;
        v += c[i] * d * d;
        k3 += c[i] * d * d * d;
        k4 += c[i] * d * d * d * d;
    }
    v /= m0;
    // width²/12 is the variance of a uniform spread over one bin. It keeps the straggle above
    // zero, and so its logarithm in Encode finite, when one bin holds everything and v is 0.
    s.Straggle = std::sqrt(std::max(v, width * width / 12));
    s.Skewness = v > 0 ? k3 / m0 / (v * std::sqrt(v)) : 0.0;
    s.Kurtosis = v > 0 ? k4 / m0 / (v * v) : 3.0;
    return s;
}

// The fit's parameters, unconstrained, and the shapes they stand for.
constexpr int kShapeParameters = 4;
using Parameters = std::array<double, 2 * kShapeParameters + 1>;

// Logarithms keep the straggle and the kurtosis's excess over its limit positive whatever step the
// search takes. Skewness 0 and kurtosis 3 give p[3] = ln(3 − 1.805) ≈ 0.178; the 1e-3 floor covers
// a kurtosis at or below the limit.
void Encode(const PearsonShape& s, double* p) {
    p[0] = s.Mean;
    p[1] = std::log(s.Straggle);
    p[2] = s.Skewness;
    p[3] = std::log(std::max(1e-3, s.Kurtosis - LeastKurtosis(s.Skewness)));
}

// Inverse of Encode within the clamps, which keep the exponentials finite: the kurtosis ends
// between about 4.5e-5 and 403 above its limit. Parameters beyond a clamp give the same shape as
// the clamp itself.
PearsonShape Decode(const double* p) {
    PearsonShape s;
    s.Mean = p[0];
    s.Straggle = std::exp(std::clamp(p[1], -20.0, 20.0));
    s.Skewness = std::clamp(p[2], -kLargestSkewness, kLargestSkewness);
    s.Kurtosis = LeastKurtosis(s.Skewness) + std::exp(std::clamp(p[3], -10.0, 6.0));
    return s;
}

// Maps any real parameter to a share between 0 and 1; its inverse is ln(r/(1 − r)), so 0.9 is
// stored as about 2.197. Fraction(−v) = 1 − Fraction(v), which the exchange of head and tail
// relies on.
double Fraction(double v) {
    return 1.0 / (1.0 + std::exp(-v));
}

// Concentration is a reference, so the profile must outlive the Target. Weight has one entry per
// bin of it.
struct Target {
    const std::vector<double>& Concentration;
    std::vector<double> Weight; // 0: a bin that is not fitted
    double Width = 1.0, Dose = 0.0;
    bool Dual = true;
};

// The model at the bins' middles (atoms/cm³).
void Model(const Target& t, const Parameters& p, std::vector<double>& head,
           std::vector<double>& tail) {
    const int bins = int(t.Concentration.size());
    // Parameters 0 to 3 are the head, 4 to 7 the tail and 8 the head's share; a single fit ignores
    // the last five.
    const double r = t.Dual ? Fraction(p[8]) : 1.0;
    head = PearsonDensity(Decode(&p[0]), bins, t.Width);
    for (double& h : head) h *= t.Dose * r;
    tail.assign(size_t(bins), 0.0);
    if (!t.Dual) return;
    tail = PearsonDensity(Decode(&p[kShapeParameters]), bins, t.Width);
    for (double& v : tail) v *= t.Dose * (1.0 - r);
}

// Weighted mean square of log10(model/profile) over the fitted bins.
double Misfit(const Target& t, const Parameters& p) {
    // Each part's mean within the profile's depths: a part centred beyond them would be fitted
    // by its flank alone, and its moments would describe nothing on the profile.
    const double depth = t.Width * double(t.Concentration.size());
    for (int part = 0; part < (t.Dual ? 2 : 1); ++part) {
        const double mean = p[size_t(part * kShapeParameters)];
        // Written as a negation so that a NaN mean is refused too.
        if (!(mean >= 0.0 && mean <= depth)) return std::numeric_limits<double>::infinity();
    }
    std::vector<double> head, tail;
    Model(t, p, head, tail);
    double sum = 0, weight = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        if (t.Weight[i] <= 0) continue;
        const double model = std::max(head[i] + tail[i], kSmallestDensity);
        // The division is sound because FitDualPearson gives a weight to bins above zero alone.
        const double d = std::log10(model / t.Concentration[i]);
        sum += t.Weight[i] * d * d;
        weight += t.Weight[i];
    }
    return weight > 0 ? sum / weight : std::numeric_limits<double>::infinity();
}

// Nelder–Mead over the first `n` parameters from `start`, steps `step`; the best point found.
Parameters Minimize(const Target& t, Parameters start, const Parameters& step, int n,
                    int evaluations, double& best) {
    // The simplex is the start point and n others, each moved along one parameter. The best point
    // is never replaced, so the result is no worse than the start.
    std::vector<Parameters> x(size_t(n + 1), start);
    std::vector<double> f(size_t(n + 1));
    for (int i = 0; i < n; ++i) x[size_t(i + 1)][size_t(i)] += step[size_t(i)];
    for (int i = 0; i <= n; ++i) f[size_t(i)] = Misfit(t, x[size_t(i)]);
    int used = n + 1;
    while (used < evaluations) {
        std::vector<int> order(size_t(n + 1));
        for (int i = 0; i <= n; ++i) order[size_t(i)] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return f[a] < f[b]; });
        const int lo = order.front(), hi = order.back(), second = order[size_t(n - 1)];
        // Stops once the worst and best points agree to about one part in a million; the small
        // constant lets a misfit near zero stop as well.
        if (f[size_t(hi)] - f[size_t(lo)] <= 1e-6 * f[size_t(lo)] + 1e-12) break;
        Parameters centre{};
        for (int i = 0; i <= n; ++i)
            if (i != hi)
                for (int k = 0; k < n; ++k) centre[size_t(k)] += x[size_t(i)][size_t(k)] / n;
        // The point at s times the worst point's offset from the centre of the others. With centre
        // 2 and worst 5, −1 reflects to −1, −2 expands to −4, and ∓0.5 contract to 0.5 and 3.5.
        // Starting from a copy of `start` keeps the parameters beyond n as they were.
        auto along = [&](double s) {
            Parameters y = start;
            for (int k = 0; k < n; ++k)
                y[size_t(k)] =
                    centre[size_t(k)] + s * (x[size_t(hi)][size_t(k)] - centre[size_t(k)]);
            return y;
        };
        const Parameters reflected = along(-1.0);
        const double fr = Misfit(t, reflected);
        ++used;
        if (fr < f[size_t(lo)]) {
            const Parameters expanded = along(-2.0);
            const double fe = Misfit(t, expanded);
            ++used;
            x[size_t(hi)] = fe < fr ? expanded : reflected;
            f[size_t(hi)] = std::min(fe, fr);
        } else if (fr < f[size_t(second)]) {
            x[size_t(hi)] = reflected;
            f[size_t(hi)] = fr;
        } else {
            const Parameters contracted = along(fr < f[size_t(hi)] ? -0.5 : 0.5);
            const double fc = Misfit(t, contracted);
            ++used;
            if (fc < std::min(fr, f[size_t(hi)])) {
                x[size_t(hi)] = contracted;
                f[size_t(hi)] = fc;
            } else { // shrink towards the best
                // No trial helped, so every other point moves halfway to the best. The budget is
                // checked between rounds, so this can run past it by a few evaluations.
                for (int i = 0; i <= n; ++i) {
                    if (i == lo) continue;
                    for (int k = 0; k < n; ++k)
                        x[size_t(i)][size_t(k)] =
                            x[size_t(lo)][size_t(k)] +
                            0.5 * (x[size_t(i)][size_t(k)] - x[size_t(lo)][size_t(k)]);
                    f[size_t(i)] = Misfit(t, x[size_t(i)]);
                    ++used;
                }
            }
        }
    }
    // Searched again because the last step may have changed the order found at the top of the
    // loop.
    const size_t lo = size_t(std::min_element(f.begin(), f.end()) - f.begin());
    best = f[lo];
    return x[lo];
}

// The fit's figures and curves from its best parameters.
DualPearsonFit FitFrom(const Target& t, const Parameters& p, double misfit, DualPearsonFit fit) {
    // `fit` arrives with its bin count filled in, and `misfit` must belong to `p` under the
    // present t.Dual. A single fit gets a Tail equal to its Head and a tail curve of zeros.
    fit.Fitted = true;
    fit.Head = Decode(&p[0]);
    fit.Tail = t.Dual ? Decode(&p[kShapeParameters]) : fit.Head;
    fit.HeadFraction = t.Dual ? Fraction(p[8]) : 1.0;
    fit.RmsLog = std::sqrt(misfit);
    Model(t, p, fit.HeadCurve, fit.TailCurve);
    return fit;
}

// Restarts of Nelder–Mead from its last best point, each with fresh steps, while they help.
Parameters Refine(const Target& t, Parameters p, const Parameters& step, int n, double& best) {
    // A round has 600 evaluations for 4 parameters and 1350 for 9. Fresh steps revive a simplex
    // that has collapsed early; a gain below one part in 10⁴ ends the rounds.
    best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < 3; ++round) {
        double f = 0;
        p = Minimize(t, p, step, n, 600 * n / kShapeParameters, f);
        const bool better = f < best * (1.0 - 1e-4);
        best = std::min(best, f);
        if (!better) break;
    }
    return p;
}
} // namespace

double LeastKurtosis(double skewness) {
    // Puts A = 10β − 12γ² − 18 at exactly kLeastA, which keeps the divisions by A in
    // PearsonDensity finite.
    return 1.2 * skewness * skewness + 1.8 + kLeastA / 10.0;
}

std::vector<double> PearsonDensity(const PearsonShape& shape, int bins, double width) {
    std::vector<double> density(size_t(std::max(bins, 0)), 0.0);
    if (bins <= 0 || !(width > 0) || !(shape.Straggle > 0)) return density;
    const double s = shape.Straggle, g = shape.Skewness;
    const double b = std::max(shape.Kurtosis, LeastKurtosis(g));
    // For skewness 0 and kurtosis 3, A = 12, c0 = s², a = 0 and c2 = 0, so the slope is −t/s²: the
    // Gaussian.
    const double A = 10 * b - 12 * g * g - 18;
    const double c0 = s * s * (4 * b - 3 * g * g) / A, a = s * g * (b + 3) / A;
    const double c2 = (2 * b - 3 * g * g - 6) / A;
    // Bin i spans points 8i to 8i + 8 and shares its end points with its neighbours, hence the one
    // extra.
    const int points = bins * kSubsteps + 1;
    const double h = width / kSubsteps;
    // ln f at each point, integrated outward from the point nearest the mean (where Q = c0 > 0
    // when the mean lies on the grid); −inf beyond a bounded type's end.
    std::vector<double> lnf(size_t(points), -std::numeric_limits<double>::infinity());
    const int start = std::clamp(int(std::lround(shape.Mean / h)), 0, points - 1);
    auto slope = [&](int k, bool& inside) {
        const double t = k * h - shape.Mean, q = c0 + a * t + c2 * t * t;
        inside = q > 1e-12 * c0;
        return inside ? -(t + a) / q : 0.0;
    };
    bool inside = false;
    slope(start, inside);
    if (!inside) return density;
    lnf[size_t(start)] = 0.0;
    for (int dir : {1, -1}) {
        bool in = true;
        double previous = slope(start, in);
        for (int k = start + dir; k >= 0 && k < points; k += dir) {
            const double next = slope(k, in);
            // Stopping at the first point outside leaves −inf from there on. Q may turn positive
            // again past its second root, and the density must not reappear there.
            if (!in) break;
            lnf[size_t(k)] = lnf[size_t(k - dir)] + dir * 0.5 * h * (previous + next);
            previous = next;
        }
    }
    // Taking off the maximum keeps exp from overflowing; the scale cancels in the normalization
    // below.
    const double top = *std::max_element(lnf.begin(), lnf.end());
    double total = 0;
    for (int i = 0; i < bins; ++i) {
        double mass = 0; // trapezoid over the bin's points
        for (int k = 0; k <= kSubsteps; ++k) {
            const double f = std::exp(lnf[size_t(i * kSubsteps + k)] - top);
            mass += (k == 0 || k == kSubsteps ? 0.5 : 1.0) * f * h;
        }
        density[size_t(i)] = mass;
        total += mass;
    }
    if (!(total > 0) || !std::isfinite(total)) return std::vector<double>(size_t(bins), 0.0);
    for (double& d : density) d /= total * width;
    return density;
}

DualPearsonFit FitDualPearson(const std::vector<double>& concentration,
                              const std::vector<double>& records, double width, double decades) {
    DualPearsonFit fit;
    const int bins = int(concentration.size());
    // Too few bins return with Fitted false; the check also keeps max_element off an empty
    // profile.
    if (bins < 8 || !(width > 0)) return fit;
    const double peak = *std::max_element(concentration.begin(), concentration.end());
    Target t{concentration, std::vector<double>(size_t(bins), 0.0), width, 0.0, false};
    for (int i = 0; i < bins; ++i) {
        // The dose sums every bin, including those too low to be fitted.
        t.Dose += concentration[size_t(i)] * width;
        // A bin without a record count is taken as one record. The weight n/(n + 4) is then 0.2; 4
        // records give 0.5 and 96 give 0.96.
        const double n = i < int(records.size()) ? records[size_t(i)] : 1.0;
        if (concentration[size_t(i)] > 0 &&
            concentration[size_t(i)] >= peak * std::pow(10.0, -decades)) {
            t.Weight[size_t(i)] = n / (n + 4.0); // a bin of one or two records counts less
            ++fit.Bins;
        }
    }
    if (!(peak > 0)) return fit;

    // One Pearson of the profile's moments, fitted when enough bins hold the profile.
    PearsonShape moments = ProfileMoments(concentration, width);
    moments.Skewness = std::clamp(moments.Skewness, -kLargestSkewness, kLargestSkewness);
    moments.Kurtosis = std::max(moments.Kurtosis, LeastKurtosis(moments.Skewness) + 0.2);
    Parameters single{}, step{};
    Encode(moments, &single[0]);
    if (fit.Bins < kFewestBins) return FitFrom(t, single, Misfit(t, single), fit);
    const double span = moments.Straggle;
    // Steps in parameter order: head, tail, share. The single fit uses the first four.
    const Parameters shapeStep = {0.3 * span, 0.3, 0.3, 0.5, 0.3 * span, 0.3, 0.3, 0.5, 1.0};
    step = shapeStep;
    double singleMisfit = 0;
    single = Refine(t, single, step, kShapeParameters, singleMisfit);

    // Two: the head from the single fit, the tail started deeper, with a few head shares.
    t.Dual = true;
    Parameters bestDual{};
    double dualMisfit = std::numeric_limits<double>::infinity();
    const PearsonShape head = Decode(&single[0]);
    for (double deeper : {0.5, 2.0}) {
        for (double share : {0.9}) {
            Parameters p = single;
            PearsonShape tail = head;
            // A head at 100 nm with straggle 40 starts the tail at 120, then at 180. The cap at
            // 0.9 of the depth keeps the start where Misfit is finite.
            tail.Mean = std::min(head.Mean + deeper * head.Straggle, 0.9 * bins * width);
            tail.Straggle = head.Straggle * 1.5;
            tail.Skewness = 0.0;
            tail.Kurtosis = 3.0;
            Encode(tail, &p[kShapeParameters]);
            p[8] = std::log(share / (1 - share));
            double f = 0;
            p = Refine(t, p, step, 2 * kShapeParameters + 1, f);
            if (f < dualMisfit) {
                dualMisfit = f;
                bestDual = p;
            }
        }
    }
    // The tail is kept when it lowers the misfit by a tenth or more.
    const bool dual = dualMisfit < 0.9 * singleMisfit;
    const Parameters& best = dual ? bestDual : single;
    // Set before FitFrom, whose curves depend on it. A tenth off the mean square is about 5% off
    // the RMS.
    t.Dual = dual;
    if (dual && Fraction(best[8]) < 0.5) { // the head holds the larger share
        Parameters swapped = best;
        for (int k = 0; k < kShapeParameters; ++k)
            std::swap(swapped[size_t(k)], swapped[size_t(k + kShapeParameters)]);
        // Exchanging the parts and negating the parameter turns a share of 0.3 into 0.7; the
        // summed curve, and so the misfit, stays the same.
        swapped[8] = -best[8];
        return FitFrom(t, swapped, dualMisfit, fit);
    }
    return FitFrom(t, best, dual ? dualMisfit : singleMisfit, fit);
}
