/*
 * Turns tallies and depth profiles into figures for each species and writes them as console text,
 * CSV tables and a JSON summary. SpeciesFigures or ProfileFigures creates a SpeciesReport;
 * FitProfile, LateralFigures, SetShapeErrors and CompareWithMeasured add to it, and the printers
 * and writers take it const. A figure that does not exist is carried as NaN and a junction beyond
 * the profile as infinity: Number writes both as null, the summary table leaves the cell empty.
 * Depths are in nm here, while tallies and the damage grid come in Å and are converted on entry.
 */
#include "stats/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "support/atomic_file.h"
#include "support/constants.h"

namespace {
// Turns concentration (atoms/cm³) times a depth in nm into atoms/cm²: 1e20 over 10 nm gives 1e20 ·
// 10 · 1e-7 = 1e14.
constexpr double kCmPerNm = 1e-7;

// Index of the highest concentration, -1 for a profile without any.
int PeakIndex(const std::vector<ProfileRow>& rows) {
    // The strict comparison keeps the shallowest of equal maxima, and a bin of zero concentration
    // never qualifies: 0, 5, 5 gives index 1.
    int peak = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Concentration > 0.0 &&
            (peak < 0 || rows[i].Concentration > rows[size_t(peak)].Concentration))
            peak = int(i);
    return peak;
}

// Shared by SpeciesFigures and ProfileFigures, so that both find peak and junctions by the same
// rule. The peak is the middle of the highest bin, without interpolation: a bin that starts at 20
// nm in a profile of 2 nm bins gives 21 nm.
void PeakAndJunctions(SpeciesReport& r, const std::vector<ProfileRow>& rows) {
    const int peak = PeakIndex(rows);
    const double w = BinWidth(rows);
    r.PeakDepth = r.PeakConcentration = std::numeric_limits<double>::quiet_NaN(); // none
    if (peak >= 0) {
        r.PeakDepth = rows[size_t(peak)].Depth + 0.5 * w;
        r.PeakConcentration = rows[size_t(peak)].Concentration;
    }
    // Junction[l] belongs to kJunctionLevels[l]. The console text and the JSON keys name the three
    // levels 1e16, 1e17 and 1e18 literally, so a change of the levels or of their order has to be
    // made there as well.
    for (int l = 0; l < 3; ++l)
        r.Junction[l] = JunctionDepth(rows, kJunctionLevels[l], &r.JunctionResolved[l]);
}

std::string Number(double v) {
    // JSON knows neither NaN nor infinity. The CSV writers use this function too and must test for
    // a finite value first where they want an empty cell instead of the word null.
    if (!std::isfinite(v)) return "null";
    char text[40];
    std::snprintf(text, sizeof(text), "%.6g", v);
    return text;
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", c);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A depth for the console: "62.4", "-" (never reached), "> end" (beyond the profile), "62.4?"
// (where too few records lie to resolve it).
std::string Depth(double nm, bool resolved = true) {
    // NaN and infinity survive the subtraction of a finite substrate top, so depths counted from
    // the substrate can be passed here as well and still print as "-" or ">end".
    if (std::isnan(nm)) return "-";
    if (std::isinf(nm)) return ">end";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%s", nm, resolved ? "" : "?");
    return text;
}

// null for a depth that is not finite, else whether it is resolved.
std::string Resolved(double nm, bool resolved) {
    // In the JSON a level never reached and one still exceeded at the profile's end both give
    // null, for the depth and for this flag; the console tells the two apart.
    return !std::isfinite(nm) ? "null" : resolved ? "true" : "false";
}
} // namespace

double JunctionDepth(const std::vector<ProfileRow>& rows, double level, bool* resolved) {
    if (resolved) *resolved = true;
    const int peak = PeakIndex(rows);
    // Besides giving NaN for a level that no bin reaches, this test bounds the backward scan
    // below: it stops at the peak at the latest, so the unsigned index cannot run below zero.
    if (peak < 0 || rows[size_t(peak)].Concentration < level)
        return std::numeric_limits<double>::quiet_NaN();
    // The deepest crossing: the last bin at or above the level, and the next one below it (a
    // sparse tail may dip below the level and come back).
    size_t i = rows.size() - 1;
    while (rows[i].Concentration < level) --i;
    // Even the last bin reaches the level, so the crossing lies deeper than the profile goes.
    // *resolved stays true, as no record count was consulted.
    if (i + 1 == rows.size()) return std::numeric_limits<double>::infinity();
    // The bin on the shallow side of the crossing decides, the last one that still reaches the
    // level, not the one after it.
    if (resolved) *resolved = rows[i].Records >= kResolvingRecords;
    const double w = BinWidth(rows);
    const double a = rows[i].Concentration, b = rows[i + 1].Concentration;
    // Between the middles of the two bins, linear in log(concentration) (linear towards an
    // empty bin).
    const double t = b > 0.0 ? std::log(a / level) / std::log(a / b) : (a - level) / a;
    // As i is the deepest bin at or above the level, a ≥ level > b, and t lies between 0 and 1.
    // For level 1e17, a = 1e18 and b = 1e16, t = log(10) / log(100) = 0.5; with 2 nm bins and bin
    // i starting at 40 nm the crossing is at 40 + 1 + 1 = 42 nm. With a = 4e17 before an empty
    // bin, t = 3e17 / 4e17 = 0.75.
    return rows[i].Depth + 0.5 * w + t * w;
}

// The shape comes from the tally's unbinned depths, the peak and the junctions from the binned
// rows, so the bin width affects the latter alone. Symbol, dose and retained dose are not set
// here.
SpeciesReport SpeciesFigures(const RangeTally& tally, const std::vector<ProfileRow>& rows) {
    SpeciesReport r;
    r.Records = tally.Ions;
    // Shape writes these four only when it returns true, so they may be read in that branch alone.
    double mean, deviation, skewness, kurtosis;
    if (tally.Shape(mean, deviation, skewness, kurtosis)) {
        r.HasShape = true;
        r.Rp = mean * phys::kNmPerAngstrom;
        r.DeltaRp = deviation * phys::kNmPerAngstrom;
        r.Skewness = skewness;
        r.Kurtosis = kurtosis;
    }
    // Fractions of the recorded weight, not of the number of ions, so that split ions count by
    // what they carry. Weights of 5 back-scattered, 90 implanted, 4 transmitted and 1 not followed
    // give 0.05, 0.04 and 0.01; the implanted share is not stored.
    const double total = tally.Total();
    if (total > 0.0) {
        r.Backscattered = tally.Backscattered / total;
        r.Transmitted = tally.Transmitted / total;
        r.NotFollowed = tally.NotFollowed / total;
    }
    PeakAndJunctions(r, rows);
    return r;
}

void FitProfile(SpeciesReport& s, const std::vector<ProfileRow>& rows) {
    std::vector<double> concentration, records;
    for (const ProfileRow& row : rows) {
        // An empty bin enters the fit as 0, whatever its Concentration field holds. Both vectors
        // get one entry per row, so that they stay aligned with each other and with the rows.
        concentration.push_back(row.Empty ? 0.0 : row.Concentration);
        records.push_back(row.Records);
    }
    s.Fit = FitDualPearson(concentration, records, BinWidth(rows));
    if (!rows.empty()) { // the fit's depths are from the first bin's start
        // Only the means depend on where depth 0 lies; straggle, skewness and kurtosis do not
        // change under a shift. With a first bin at 10 nm, a fitted mean of 25 becomes 35 nm.
        s.Fit.Head.Mean += rows.front().Depth;
        s.Fit.Tail.Mean += rows.front().Depth;
    }
}

// Writes one line per bin, up to the shorter of the rows and the head curve, so a fit without
// curves leaves the header alone. TailCurve is read under the same bound and must be as long as
// HeadCurve.
void WriteFitCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                 const DualPearsonFit& fit) {
    std::ostringstream t;
    t << "depth_nm,head_cm3,tail_cm3,fit_cm3,profile_cm3\n";
    const double half = 0.5 * BinWidth(rows);
    for (size_t i = 0; i < rows.size() && i < fit.HeadCurve.size(); ++i)
        t << Number(rows[i].Depth + half) << "," << Number(fit.HeadCurve[i]) << ","
          << Number(fit.TailCurve[i]) << "," << Number(fit.HeadCurve[i] + fit.TailCurve[i]) << ","
          << Number(rows[i].Empty ? 0.0 : rows[i].Concentration) << "\n";
    WriteResultFile(path, t.str());
}

namespace {
// Σw, Σw·y, Σw·z, Σw·(y² + z²) and the record count of a set of lateral records.
struct LateralSums {
    // R2 holds both lateral axes in one sum, since Straggle averages over them. The records are
    // float, and the products are formed in double to keep the precision of the sums.
    double W = 0, Y = 0, Z = 0, R2 = 0;
    long Records = 0;
    void Add(const RangeTally::LateralRecord& r) {
        W += r.Weight;
        Y += double(r.Weight) * r.Y;
        Z += double(r.Weight) * r.Z;
        R2 += double(r.Weight) * (double(r.Y) * r.Y + double(r.Z) * r.Z);
        ++Records;
    }
    // Per lateral axis, about the mean position; NaN without weight (Å).
    double Straggle() const {
        if (!(W > 0)) return NAN;
        const double y = Y / W, z = Z / W;
        // R2/W less the squared means is the variance of y plus that of z; half of it is the mean
        // variance per axis. Equal weights at (3, 0) and (-3, 0) give 9 / 2 and so about 2.12. For
        // a single record the difference should be 0, and the lower bound catches a slightly
        // negative one left by rounding, whose root would be NaN.
        return std::sqrt(std::max(0.0, (R2 / W - y * y - z * z) / 2));
    }
};
} // namespace

void LateralFigures(SpeciesReport& s, const RangeTally& tally,
                    const std::vector<ProfileRow>& rows) {
    LateralSums all;
    std::vector<LateralSums> bins(rows.size());
    const double width = BinWidth(rows), first = rows.empty() ? 0.0 : rows.front().Depth;
    for (const RangeTally::LateralRecord& r : tally.Lateral) {
        // The overall sum takes every record, also those whose depth lies outside the rows, so it
        // can hold more weight than the bins together.
        all.Add(r);
        // Fewer than two rows give no width to divide by; the bins then stay without weight and
        // their straggle comes out as NaN.
        if (!(width > 0)) continue;
        // floor, not truncation: a depth slightly above the first bin gives -0.3, which truncation
        // would put into bin 0. The range is tested while the value is still a double, because
        // converting a negative or too large one to size_t is undefined. A depth of 255 Å with 2
        // nm bins from 0 gives 12.75, hence bin 12.
        const double bin = std::floor((r.Depth * phys::kNmPerAngstrom - first) / width);
        if (bin >= 0 && bin < double(bins.size())) bins[size_t(bin)].Add(r);
    }
    s.LateralStraggle = all.Straggle() * phys::kNmPerAngstrom;
    // Cleared first, so that a second call on the same report replaces the values instead of
    // appending to them. The list gets one entry per row, NaN where a bin has no weight, and
    // WriteLateralCsv relies on that pairing.
    s.LateralByDepth.clear();
    for (const LateralSums& b : bins)
        s.LateralByDepth.push_back(b.Straggle() * phys::kNmPerAngstrom);
}

// A bin without lateral weight keeps its line, with an empty cell in place of the null that Number
// would write. The records column is the count of the profile row, not the one in LateralSums.
void WriteLateralCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                     const SpeciesReport& s) {
    std::ostringstream t;
    t << "depth_nm,lateral_straggle_nm,records\n";
    const double half = 0.5 * BinWidth(rows);
    for (size_t i = 0; i < rows.size() && i < s.LateralByDepth.size(); ++i)
        t << Number(rows[i].Depth + half) << ","
          << (std::isfinite(s.LateralByDepth[i]) ? Number(s.LateralByDepth[i]) : "") << ","
          << Number(rows[i].Records) << "\n";
    WriteResultFile(path, t.str());
}

// Must follow the call that sets the shape, as it builds on DeltaRp and Kurtosis; without a shape
// or records the two error fields keep what they held. Kurtosis is the plain one, 3 for a
// Gaussian: DeltaRp = 10 nm and 100 records give errors of 10 / 10 = 1 nm and 10 · √(2 / 400) ≈
// 0.71 nm. The lower bound covers a kurtosis below 1, such as the 0 stored for a profile without
// spread.
void SetShapeErrors(SpeciesReport& s, double records) {
    if (!s.HasShape || !(records > 0.0)) return;
    s.RpError = s.DeltaRp / std::sqrt(records);
    s.DeltaRpError = s.DeltaRp * std::sqrt(std::max(0.0, s.Kurtosis - 1.0) / (4.0 * records));
}

// Figures of a profile for which there are rows but no tally. Each bin counts as if all its atoms
// sat in its middle, so the moments depend on the binning, unlike those of SpeciesFigures, and the
// back-scattered, transmitted and not followed fractions are not set.
SpeciesReport ProfileFigures(const std::vector<ProfileRow>& rows) {
    SpeciesReport r;
    const double w = BinWidth(rows);
    long double moments[5] = {};
    for (const ProfileRow& row : rows) {
        const long double x = row.Depth + 0.5 * w, weight = row.Concentration;
        long double power = weight;
        for (long double& m : moments) {
            m += power;
            power *= x;
        }
    }
    if (moments[0] > 0) {
        // The same step from raw to central moments as in RangeTally::Shape, here with depths in
        // nm and concentrations as weights. A change to one formula belongs in the other as well.
        const long double m1 = moments[1] / moments[0], m2 = moments[2] / moments[0],
                          m3 = moments[3] / moments[0], m4 = moments[4] / moments[0];
        const long double c2 = m2 - m1 * m1, c3 = m3 - 3 * m1 * m2 + 2 * m1 * m1 * m1,
                          c4 = m4 - 4 * m1 * m3 + 6 * m1 * m1 * m2 - 3 * m1 * m1 * m1 * m1;
        r.HasShape = true;
        r.Rp = double(m1);
        r.DeltaRp = c2 > 0 ? double(std::sqrt(c2)) : 0.0;
        r.Skewness = c2 > 0 ? double(c3 / (c2 * std::sqrt(c2))) : 0.0;
        r.Kurtosis = c2 > 0 ? double(c4 / (c2 * c2)) : 0.0;
        // The sum of the concentrations times the bin width: two bins of 1e20 that are 2 nm wide
        // hold 2e20 · 2 · 1e-7 = 4e13 atoms/cm². The width cancels in the moments above but not
        // here.
        r.Retained = double(moments[0]) * w * kCmPerNm;
    }
    PeakAndJunctions(r, rows);
    return r;
}

void CompareWithMeasured(SpeciesReport& report, const std::vector<ProfileRow>& rows,
                         const std::vector<std::pair<double, double>>& measured) {
    report.HasSims = true;
    report.SimsIntegral = 0.0;
    // Trapezoids between neighbouring points, so the depths must ascend, as ReadMeasuredProfile
    // demands; a step backwards would subtract area. Points (0 nm, 1e20) and (10 nm, 3e20) give
    // 0.5 · 4e20 · 10 · 1e-7 = 2e14 atoms/cm². Fewer than two points leave 0.
    for (size_t i = 1; i < measured.size(); ++i)
        report.SimsIntegral += 0.5 * (measured[i].second + measured[i - 1].second) *
                               (measured[i].first - measured[i - 1].first) * kCmPerNm;
    // The simulated profile between the middles of its bins.
    const double w = BinWidth(rows);
    double sum = 0.0;
    int n = 0;
    for (const auto& point : measured) {
        // The position in bins, counted from the middle of the first one and with the profile
        // taken to start at depth 0. For 2 nm bins a point at 8 nm gives 3.5, halfway between the
        // middles of bins 3 and 4 at 7 and 9 nm.
        const double x = point.first / w - 0.5;
        const int i = int(std::floor(x));
        // Points before the first middle or beyond the last are left out, not extrapolated. Points
        // without a positive measured value are skipped, as are those without a positive simulated
        // one further down, because the logarithm of the ratio needs both.
        if (!(w > 0.0) || i < 0 || size_t(i) + 1 >= rows.size() || !(point.second > 0.0)) continue;
        const double t = x - i;
        const double simulated =
            rows[size_t(i)].Concentration * (1 - t) + rows[size_t(i) + 1].Concentration * t;
        if (!(simulated > 0.0)) continue;
        // A difference in decades, so too high and too low by the same factor weigh alike: twice
        // and half the measured value give +0.301 and -0.301, and an rms of 0.301.
        const double d = std::log10(simulated / point.second);
        sum += d * d;
        ++n;
    }
    report.SimsPoints = n;
    report.SimsRmsLog = n > 0 ? std::sqrt(sum / n) : std::numeric_limits<double>::quiet_NaN();
}

DamageReport DamageFigures(const VarHist3D& damage, double amorphizationDensity, double entryY,
                           double entryZ) {
    DamageReport r;
    // Every ion enters at a point of [0, entryY) x [0, entryZ) (Å); the feedback reads the cell
    // at the ion's position. The profile is the mean of what it reads over that window: each
    // lateral cell weighted by its overlap with the window (the cell holding the window's
    // corner alone when the window is empty).
    double weightY[kLateralBins] = {}, weightZ[kLateralBins] = {};
    // Cell j covers (j - 10)·width to (j - 9)·width, so cell 10 begins at the window's corner. For
    // width 4 and side 10, cells 10, 11 and 12 overlap by 4, 4 and 2 and get the weights 0.4, 0.4
    // and 0.2. The weights are divided by their own total, so they sum to 1 even when the window
    // reaches past the last cell.
    auto overlaps = [](double* weight, double width, double side) {
        double total = 0.0;
        for (int j = 0; j < kLateralBins; ++j) {
            const double lo = (j - 10) * width, hi = lo + width;
            weight[j] = std::max(0.0, std::min(hi, side) - std::max(lo, 0.0));
            total += weight[j];
        }
        if (!(total > 0.0)) {
            weight[10] = 1.0;
            total = 1.0;
        }
        for (int j = 0; j < kLateralBins; ++j) weight[j] /= total;
    };
    overlaps(weightY, damage.WidthY, entryY);
    overlaps(weightZ, damage.WidthZ, entryZ);
    r.AmorphousFrom = r.AmorphousTo = std::numeric_limits<double>::quiet_NaN();
    const double w = damage.nAncho * phys::kNmPerAngstrom;
    for (int i = 0; i < kVarBins; ++i) {
        double sum = 0.0;
        for (int j = 0; j < kLateralBins; ++j)
            for (int k = 0; k < kLateralBins; ++k)
                if (weightY[j] > 0.0 && weightZ[k] > 0.0)
                    sum += weightY[j] * weightZ[k] * damage.At(i, j, k);
        // Not capped: a mean density above amorphizationDensity gives more than 100. The divisor
        // must not be zero.
        const double percent = 100.0 * sum / amorphizationDensity;
        r.Depth.push_back((i + 0.5) * w);
        r.Percent.push_back(percent);
        // The strict comparison keeps the shallowest of several equal maxima.
        if (percent > r.PeakPercent) {
            r.PeakPercent = percent;
            r.PeakDepth = (i + 0.5) * w;
        }
        // The layer runs from the start of the first bin at 100 % or more to the end of the last,
        // and bins in between that fall below are included. With 1 nm bins and bins 3, 4 and 6
        // reaching 100 %, it is given as 3 to 7 nm. Both ends stay NaN when no bin gets there.
        if (percent >= 100.0) {
            if (std::isnan(r.AmorphousFrom)) r.AmorphousFrom = i * w;
            r.AmorphousTo = (i + 1) * w;
        }
    }
    return r;
}

void WriteDamageCsv(const std::string& path, const DamageReport& damage) {
    WriteResultFile(path, "w", [&](FILE* f) {
        std::fprintf(f, "depth_nm,damage_percent\n");
        // DamageFigures appends to Depth and Percent in pairs, so one size bounds both.
        for (size_t i = 0; i < damage.Depth.size(); ++i)
            std::fprintf(f, "%.9g,%.9g\n", damage.Depth[i], damage.Percent[i]);
        return true; // the stream's error flag tells
    });
}

// Shares `retained` out in proportion to the profile's integral over each layer. Only ratios
// count, so the widths stay in nm. A bin across a boundary is split by length: one from 9 to 11 nm
// gives half to each layer when they meet at 10 nm. A layer whose To is infinite works too, as the
// bin's end is then the smaller value.
std::vector<double> LayerDoses(const std::vector<ProfileRow>& rows,
                               const std::vector<LayerSpan>& layers, double retained) {
    std::vector<double> dose(layers.size(), 0.0);
    const double width = BinWidth(rows);
    double total = 0.0;
    for (const ProfileRow& row : rows) {
        if (row.Empty || !(row.Concentration > 0.0) || width <= 0.0) continue;
        // The whole bin counts towards the total, also a part that no layer covers; the doses then
        // add up to less than `retained`.
        total += row.Concentration * width;
        for (size_t l = 0; l < layers.size(); ++l) {
            const double overlap =
                std::min(row.Depth + width, layers[l].To) - std::max(row.Depth, layers[l].From);
            if (overlap > 0.0) dose[l] += row.Concentration * overlap;
        }
    }
    for (double& d : dose) d = total > 0.0 ? retained * d / total : 0.0;
    return dose;
}

// The lines under a species' figures: what its statistics do not resolve, what was not
// followed, a measured profile, the dose held by each layer.
void PrintSpeciesNotes(std::ostream& out, const BlockReport& r, const SpeciesReport& s) {
    char line[400];
    bool unresolved = false;
    // Only a finite depth can carry the "?" that this note explains; the others print as "-" or
    // ">end".
    for (int l = 0; l < 3; ++l)
        unresolved |= std::isfinite(s.Junction[l]) && !s.JunctionResolved[l];
    if (unresolved) {
        std::snprintf(line, sizeof(line),
                      "#   %-7s ? : fewer than %g ion records lie at that depth, too few to "
                      "resolve it: more ions, or RareEvent (2 to 4 decades) for a deep tail\n",
                      s.Symbol.c_str(), kResolvingRecords);
        out << line;
    }
    if (s.NotFollowed > kMostNotFollowed) {
        std::snprintf(line, sizeof(line),
                      "#   %-7s warning: %.1f %% of the weight was not followed to its end (beyond "
                      "MaxDepth, or MaxIterationsPerImplant): it is in no bin of the profile, "
                      "and the figures hold the rest only\n",
                      s.Symbol.c_str(), 100 * s.NotFollowed);
        out << line;
    }
    if (std::isfinite(s.RpError) && std::isfinite(s.LateralStraggle)) {
        std::snprintf(line, sizeof(line),
                      "#   %-7s statistical error of Rp %.2f nm, of dRp %.2f nm; lateral "
                      "straggling %.2f nm\n",
                      s.Symbol.c_str(), s.RpError, s.DeltaRpError, s.LateralStraggle);
        out << line;
    }
    if (s.Fit.Fitted) {
        const PearsonShape &h = s.Fit.Head, &t = s.Fit.Tail;
        // A head fraction of 1 means the head alone describes the profile, so the tail is not
        // printed; the JSON and the summary table still write its values.
        if (s.Fit.HeadFraction < 1.0)
            std::snprintf(
                line, sizeof(line),
                "#   %-7s dual Pearson: head %.1f%% Rp %.2f dRp %.2f skew %.2f kurt %.2f; "
                "tail Rp %.2f dRp %.2f skew %.2f kurt %.3g (rms log10 %.3f)\n",
                s.Symbol.c_str(), 100 * s.Fit.HeadFraction, h.Mean, h.Straggle, h.Skewness,
                h.Kurtosis, t.Mean, t.Straggle, t.Skewness, t.Kurtosis, s.Fit.RmsLog);
        else
            std::snprintf(line, sizeof(line),
                          "#   %-7s Pearson (no tail needed): Rp %.2f dRp %.2f skew %.2f kurt %.2f "
                          "(rms log10 %.3f)\n",
                          s.Symbol.c_str(), h.Mean, h.Straggle, h.Skewness, h.Kurtosis,
                          s.Fit.RmsLog);
        out << line;
    }
    if (s.HasSims) {
        std::snprintf(line, sizeof(line),
                      "#   %-7s measured profile: %.4g atoms/cm2; rms log10 difference %.3f "
                      "over %d points\n",
                      s.Symbol.c_str(), s.SimsIntegral, s.SimsRmsLog, s.SimsPoints);
        out << line;
    }
    // With a single layer the split would say nothing. The size test matters as well: LayerDose is
    // indexed by the layer number below and may be empty when no doses were assigned.
    if (r.Layers.size() > 1 && s.LayerDose.size() == r.Layers.size()) {
        std::string held;
        for (size_t l = 0; l < r.Layers.size(); ++l) {
            char part[120];
            // A layer without a finite end is printed by its start alone, for example "1 (0-10 nm)
            // 12%, 2 (from 10 nm) 88%".
            if (std::isfinite(r.Layers[l].To))
                std::snprintf(part, sizeof(part), "%s%zu (%g-%g nm) %.3g%%", l ? ", " : "", l + 1,
                              r.Layers[l].From, r.Layers[l].To,
                              s.Retained > 0 ? 100 * s.LayerDose[l] / s.Retained : 0.0);
            else
                std::snprintf(part, sizeof(part), "%s%zu (from %g nm) %.3g%%", l ? ", " : "", l + 1,
                              r.Layers[l].From,
                              s.Retained > 0 ? 100 * s.LayerDose[l] / s.Retained : 0.0);
            held += part;
        }
        std::snprintf(line, sizeof(line), "#   %-7s retained dose by layer: ", s.Symbol.c_str());
        out << line << held << "\n"; // 16 layers outgrow the line buffer
        // With the substrate's top at 0 these depths would repeat those of the main line.
        if (r.SubstrateTop > 0.0 && s.HasShape) {
            std::snprintf(line, sizeof(line),
                          "#   %-7s below the substrate's top (%g nm): Rp %.2f nm, depth at "
                          "1e16/1e17/1e18 cm-3 %s / %s / %s nm\n",
                          s.Symbol.c_str(), r.SubstrateTop, s.Rp - r.SubstrateTop,
                          Depth(s.Junction[0] - r.SubstrateTop, s.JunctionResolved[0]).c_str(),
                          Depth(s.Junction[1] - r.SubstrateTop, s.JunctionResolved[1]).c_str(),
                          Depth(s.Junction[2] - r.SubstrateTop, s.JunctionResolved[2]).c_str());
            out << line;
        }
    }
}

// The report is collected in a string and handed over in one piece, then flushed, instead of
// reaching the stream line by line.
void PrintReport(std::ostream& os, const BlockReport& r) {
    std::ostringstream out;
    char line[400];
    if (r.Group) {
        std::snprintf(line, sizeof(line),
                      "# Dose zones %d to %d joined (group %d): %s %.4g keV, %.3g atoms/cm2\n",
                      r.FirstBlock, r.LastBlock, r.Number, r.Projectile.c_str(), r.Energy * 1e-3,
                      r.Dose);
    } else {
        std::snprintf(line, sizeof(line),
                      "# Block %d: %s %.4g keV, tilt %g, twist %g degrees, %.3g atoms/cm2, %u%s "
                      "ions in %.1f s (%.0f ions/s)\n",
                      r.Number, r.Projectile.c_str(), r.Energy * 1e-3, r.Tilt, r.Twist, r.Dose,
                      r.Accounted, r.Accounted < unsigned(r.Ions) ? " (interrupted)" : "",
                      r.Seconds, r.Seconds > 0 ? r.Accounted / r.Seconds : 0.0);
    }
    out << line;
    out << "#   species   Rp(nm) dRp(nm)   skew   kurt  peak(nm) peak(cm-3) retained(cm-2)  "
           "back  trans  lost   depth at 1e16/1e17/1e18 cm-3 (nm)\n";
    for (const SpeciesReport& s : r.Species) {
        // No peak: no weight stayed in the profile.
        char peak[64];
        // Both forms fill the same widths, 9 and 10 characters, so that the columns to the right
        // stay in line with the header.
        if (std::isnan(s.PeakDepth))
            std::snprintf(peak, sizeof(peak), "%9s %10s", "-", "-");
        else
            std::snprintf(peak, sizeof(peak), "%9.2f %10.3g", s.PeakDepth, s.PeakConcentration);
        std::snprintf(line, sizeof(line),
                      "#   %-7s %8.2f %7.2f %6.2f %6.2f %s %14.4g %5.1f%% %5.1f%% "
                      "%4.1f%%   %s / %s / %s\n",
                      s.Symbol.c_str(), s.Rp, s.DeltaRp, s.Skewness, s.Kurtosis, peak, s.Retained,
                      100 * s.Backscattered, 100 * s.Transmitted, 100 * s.NotFollowed,
                      Depth(s.Junction[0], s.JunctionResolved[0]).c_str(),
                      Depth(s.Junction[1], s.JunctionResolved[1]).c_str(),
                      Depth(s.Junction[2], s.JunctionResolved[2]).c_str());
        out << line;
        PrintSpeciesNotes(out, r, s);
    }
    if (r.HasDamage) {
        if (std::isnan(r.Damage.AmorphousFrom)) {
            std::snprintf(line, sizeof(line),
                          "#   damage: peak %.3g %% at %.1f nm; no amorphous layer\n",
                          r.Damage.PeakPercent, r.Damage.PeakDepth);
        } else {
            std::snprintf(line, sizeof(line),
                          "#   damage: peak %.3g %% at %.1f nm; amorphous from %.1f to %.1f nm\n",
                          r.Damage.PeakPercent, r.Damage.PeakDepth, r.Damage.AmorphousFrom,
                          r.Damage.AmorphousTo);
        }
        out << line;
    }
    if (r.Warnings > 0)
        out << "#   " << r.Warnings << " warning" << (r.Warnings > 1 ? "s" : "")
            << " about the input (see the start of the run)\n";
    if (r.SlavesLost > 0)
        out << "#   " << r.SlavesLost << " slave" << (r.SlavesLost > 1 ? "s" : "")
            << " lost during the block (died, or ended as stalled): the ions "
            << (r.SlavesLost > 1 ? "they" : "it")
            << " held were simulated by the others (the numbers differ from a run without the "
               "loss)\n";
    os << out.str() << std::flush;
}

// One species of a block or group in Summary.json (after a comma unless `first`).
void WriteSpeciesJson(std::ostream& j, const BlockReport& r, const SpeciesReport& s, bool first) {
    // Without a shape the four moments are written as null, so that a reader does not take the
    // unset fields for results.
    j << (first ? "\n" : ",\n") << "        {\"symbol\": " << Quoted(s.Symbol)
      << ", \"atoms_per_projectile\": " << s.Atoms << ", \"dose_cm2\": " << Number(s.Dose)
      << ", \"ion_records\": " << s.Records
      << ",\n         \"Rp_nm\": " << Number(s.HasShape ? s.Rp : NAN)
      << ", \"dRp_nm\": " << Number(s.HasShape ? s.DeltaRp : NAN)
      << ", \"skewness\": " << Number(s.HasShape ? s.Skewness : NAN)
      << ", \"kurtosis\": " << Number(s.HasShape ? s.Kurtosis : NAN)
      << ", \"Rp_standard_error_nm\": " << Number(s.RpError)
      << ", \"dRp_standard_error_nm\": " << Number(s.DeltaRpError)
      << ", \"lateral_straggle_nm\": " << Number(s.LateralStraggle)
      << ",\n         \"peak_depth_nm\": " << Number(s.PeakDepth)
      << ", \"peak_concentration_cm3\": " << Number(s.PeakConcentration)
      << ", \"retained_dose_cm2\": " << Number(s.Retained)
      << ",\n         \"backscattered_fraction\": " << Number(s.Backscattered)
      << ", \"transmitted_fraction\": " << Number(s.Transmitted)
      << ", \"not_followed_fraction\": " << Number(s.NotFollowed)
      << ",\n         \"depth_below_1e16_cm3_nm\": " << Number(s.Junction[0])
      << ", \"depth_below_1e17_cm3_nm\": " << Number(s.Junction[1])
      << ", \"depth_below_1e18_cm3_nm\": " << Number(s.Junction[2])
      << ",\n         \"depth_below_1e16_cm3_resolved\": "
      << Resolved(s.Junction[0], s.JunctionResolved[0])
      << ", \"depth_below_1e17_cm3_resolved\": " << Resolved(s.Junction[1], s.JunctionResolved[1])
      << ", \"depth_below_1e18_cm3_resolved\": " << Resolved(s.Junction[2], s.JunctionResolved[2]);
    // These keys appear only when layer doses were stored. A junction that is NaN or infinite
    // stays so after the subtraction and becomes null.
    if (!s.LayerDose.empty()) {
        j << ",\n         \"retained_dose_by_layer_cm2\": [";
        for (size_t l = 0; l < s.LayerDose.size(); ++l)
            j << (l ? ", " : "") << Number(s.LayerDose[l]);
        j << "],\n         \"Rp_below_substrate_top_nm\": "
          << Number(s.HasShape ? s.Rp - r.SubstrateTop : NAN)
          << ", \"depths_below_1e16_1e17_1e18_cm3_from_substrate_top_nm\": ["
          << Number(s.Junction[0] - r.SubstrateTop) << ", "
          << Number(s.Junction[1] - r.SubstrateTop) << ", "
          << Number(s.Junction[2] - r.SubstrateTop) << "]";
    }
    if (s.Fit.Fitted) {
        const auto shape = [&](const char* name, const PearsonShape& p) {
            j << "\"" << name << "\": {\"Rp_nm\": " << Number(p.Mean)
              << ", \"dRp_nm\": " << Number(p.Straggle) << ", \"skewness\": " << Number(p.Skewness)
              << ", \"kurtosis\": " << Number(p.Kurtosis) << "}";
        };
        j << ",\n         \"dual_pearson\": {";
        shape("head", s.Fit.Head);
        j << ", ";
        shape("tail", s.Fit.Tail);
        j << ", \"head_fraction\": " << Number(s.Fit.HeadFraction)
          << ", \"rms_log10_residual\": " << Number(s.Fit.RmsLog)
          << ", \"bins_fitted\": " << s.Fit.Bins << "}";
    } else {
        // A missing fit is an explicit null, whereas the measured keys that follow are left out
        // altogether without a measured profile; readers have to cope with both.
        j << ",\n         \"dual_pearson\": null";
    }
    if (s.HasSims)
        j << ",\n         \"measured_integral_cm2\": " << Number(s.SimsIntegral)
          << ", \"measured_rms_log10_difference\": " << Number(s.SimsRmsLog)
          << ", \"measured_points_compared\": " << s.SimsPoints;
    j << "}";
}

// One block's or group's object of Summary.json (its members, indented in the array).
void WriteBlockJson(std::ostringstream& j, const BlockReport& r) {
    // A group has the range of its blocks in place of the keys about a single run, such as ions,
    // fingerprint, time, tilt and twist. The keys after this branch are common to both.
    if (r.Group) {
        j << "      \"group\": " << r.Number << ",\n      \"first_block\": " << r.FirstBlock
          << ",\n      \"last_block\": " << r.LastBlock << ",\n";
    } else {
        j << "      \"block\": " << r.Number << ",\n      \"ions\": " << r.Ions
          << ",\n      \"ions_accounted\": " << r.Accounted
          << ",\n      \"fingerprint\": " << Quoted(r.Fingerprint)
          << ",\n      \"interrupted\": " << (r.Accounted < unsigned(r.Ions) ? "true" : "false")
          << ",\n      \"time_s\": " << Number(r.Seconds) << ",\n      \"ions_per_second\": "
          << Number(r.Seconds > 0 ? r.Accounted / r.Seconds : NAN)
          << ",\n      \"window\": " << r.Window << ",\n      \"slaves_lost\": " << r.SlavesLost
          << ",\n"
          << "      \"tilt_deg\": " << Number(r.Tilt)
          << ",\n      \"twist_deg\": " << Number(r.Twist) << ",\n";
    }
    j << "      \"temperature_K\": " << Number(r.Temperature)
      << ",\n      \"rare_event_decades\": " << r.RareEvent
      << ",\n      \"bin_width_nm\": " << Number(r.BinWidth > 0 ? r.BinWidth : NAN) << ",\n";
    if (!r.Layers.empty()) {
        j << "      \"layers\": [";
        for (size_t l = 0; l < r.Layers.size(); ++l) {
            // For a layer without a finite end, both to_nm and thickness_nm come out as null.
            const LayerSpan& layer = r.Layers[l];
            j << (l ? ",\n                 " : "") << "{\"from_nm\": " << Number(layer.From)
              << ", \"to_nm\": " << Number(layer.To)
              << ", \"thickness_nm\": " << Number(layer.To - layer.From)
              << ", \"kind\": " << Quoted(layer.Kind) << ", \"material\": "
              << (layer.Material.empty() ? std::string("null") : Quoted(layer.Material))
              << ", \"elements\": [";
            for (size_t e = 0; e < layer.Elements.size(); ++e)
                j << (e ? ", " : "") << Quoted(layer.Elements[e]);
            j << "]}";
        }
        j << "],\n      \"substrate_top_nm\": " << Number(r.SubstrateTop) << ",\n";
    }
    j << "      \"projectile\": " << Quoted(r.Projectile)
      << ",\n      \"energy_eV\": " << Number(r.Energy)
      << ",\n      \"dose_cm2\": " << Number(r.Dose) << ",\n      \"warnings\": " << r.Warnings
      << ",\n      \"species\": [";
    for (size_t k = 0; k < r.Species.size(); ++k) {
        WriteSpeciesJson(j, r, r.Species[k], k == 0);
    }
    j << "\n      ]";
    // Each optional part brings its own leading comma, so the object stays valid JSON whether or
    // not the damage is there.
    if (r.HasDamage) {
        j << ",\n      \"damage\": {\"peak_percent\": " << Number(r.Damage.PeakPercent)
          << ", \"peak_depth_nm\": " << Number(r.Damage.PeakDepth)
          << ", \"amorphous_from_nm\": " << Number(r.Damage.AmorphousFrom)
          << ", \"amorphous_to_nm\": " << Number(r.Damage.AmorphousTo)
          << ",\n                 \"depth_nm\": [";
        for (size_t i = 0; i < r.Damage.Depth.size(); ++i)
            j << (i ? ", " : "") << Number(r.Damage.Depth[i]);
        j << "],\n                 \"damage_percent\": [";
        for (size_t i = 0; i < r.Damage.Percent.size(); ++i)
            j << (i ? ", " : "") << Number(r.Damage.Percent[i]);
        j << "]}";
    }
    j << ",\n      \"files\": [";
    for (size_t f = 0; f < r.Files.size(); ++f) j << (f ? ", " : "") << Quoted(r.Files[f]);
    j << "]\n    }";
}

void WriteSummaryJson(const std::string& path, const RunDescription& run,
                      const std::vector<BlockReport>& reports) {
    // Groups are left out of both counts, as they join blocks that are in the list themselves. The
    // file is marked complete only when the blocks with all their ions accounted for number
    // exactly run.Blocks; an interrupted block, or one not yet in the list, leaves it false.
    int whole = 0, lost = 0;
    for (const BlockReport& r : reports) {
        if (!r.Group && r.Accounted >= unsigned(r.Ions)) ++whole;
        if (!r.Group) lost += r.SlavesLost;
    }
    std::ostringstream j;
    j << "{\n  \"program\": " << Quoted(run.Program)
      << ",\n  \"parameter_file\": " << Quoted(run.ParameterFile) << ",\n  \"seeds\": ["
      << run.Seed1 << ", " << run.Seed2 << "],\n  \"workers\": " << run.Workers
      << ",\n  \"slaves_lost\": " << lost << ",\n  \"mode\": " << Quoted(run.Mode)
      << ",\n  \"calibration\": " << (run.Calibrated ? "\"on\"" : "\"off\"")
      << ",\n  \"random_medium\": " << Quoted(run.RandomMedium)
      << ",\n  \"random_medium_layers\": [";
    for (size_t i = 0; i < run.MediumLayers.size(); ++i)
        j << (i ? ", " : "") << run.MediumLayers[i];
    j << "]"
      << ",\n  \"electronic_scale\": [";
    for (size_t i = 0; i < run.Scales.size(); ++i)
        j << (i ? ", " : "") << "{\"layer\": " << run.Scales[i].Layer
          << ", \"species\": " << Quoted(run.Scales[i].Species)
          << ", \"scale\": " << Number(run.Scales[i].Scale)
          << ", \"source\": " << Quoted(run.Scales[i].Source) << "}";
    j << "]"
      << ",\n  \"blocks_to_run\": " << run.Blocks
      << ",\n  \"complete\": " << (run.Blocks > 0 && whole == run.Blocks ? "true" : "false")
      << ",\n";
    // Two passes over the same list sort the reports into two arrays, each in list order. `first`
    // places the commas, and an array without entries closes at once as [].
    for (bool groups : {false, true}) {
        j << "  \"" << (groups ? "groups" : "blocks") << "\": [";
        bool first = true;
        for (const BlockReport& r : reports) {
            if (r.Group != groups) continue;
            j << (first ? "\n" : ",\n") << "    {\n";
            first = false;
            WriteBlockJson(j, r);
        }
        j << (first ? "]" : "\n  ]") << (groups ? "\n" : ",\n");
    }
    j << "}\n";
    WriteResultFile(path, j.str());
}

// One line per species of each block or group. The header and the cells are written by separate
// code and have to keep the same order and number of columns.
void WriteSummaryCsv(const std::string& path, const std::vector<BlockReport>& reports) {
    std::ostringstream t;
    t << "kind,number,projectile,energy_eV,tilt_deg,twist_deg,dose_cm2,ions_accounted,species,"
         "Rp_nm,dRp_nm,skewness,kurtosis,peak_depth_nm,peak_concentration_cm3,retained_dose_cm2,"
         "backscattered_fraction,transmitted_fraction,not_followed_fraction";
    // The format prints 1e+16, and dropping the plus gives depth_below_1e16_cm3_nm, the same name
    // as the JSON key. Here the names follow kJunctionLevels.
    for (double level : kJunctionLevels) {
        char name[64];
        std::snprintf(name, sizeof(name), ",depth_below_%.0e_cm3_nm,depth_below_%.0e_cm3_resolved",
                      level, level);
        t << std::regex_replace(name, std::regex("e\\+"), "e");
    }
    t << ",damage_peak_percent,amorphous_from_nm,amorphous_to_nm,Rp_standard_error_nm,"
         "dRp_standard_error_nm";
    for (const char* part : {"head", "tail"})
        for (const char* moment : {"Rp_nm", "dRp_nm", "skewness", "kurtosis"})
            t << ",dual_pearson_" << part << "_" << moment;
    t << ",dual_pearson_head_fraction,dual_pearson_rms_log10,lateral_straggle_nm\n";
    // A cell: empty for what Summary.json says null.
    const auto cell = [](double v) { return std::isfinite(v) ? Number(v) : std::string(); };
    for (const BlockReport& r : reports)
        for (const SpeciesReport& s : r.Species) {
            t << (r.Group ? "group" : "block") << "," << r.Number << "," << r.Projectile << ","
              << cell(r.Energy) << "," << cell(r.Group ? NAN : r.Tilt) << ","
              << cell(r.Group ? NAN : r.Twist) << "," << cell(r.Dose) << "," << r.Accounted << ","
              << s.Symbol << "," << cell(s.HasShape ? s.Rp : NAN) << ","
              << cell(s.HasShape ? s.DeltaRp : NAN) << "," << cell(s.HasShape ? s.Skewness : NAN)
              << "," << cell(s.HasShape ? s.Kurtosis : NAN) << "," << cell(s.PeakDepth) << ","
              << cell(s.PeakConcentration) << "," << cell(s.Retained) << ","
              << cell(s.Backscattered) << "," << cell(s.Transmitted) << "," << cell(s.NotFollowed);
            for (int l = 0; l < 3; ++l) {
                const std::string resolved = Resolved(s.Junction[l], s.JunctionResolved[l]);
                t << "," << cell(s.Junction[l]) << "," << (resolved == "null" ? "" : resolved);
            }
            t << "," << cell(r.HasDamage ? r.Damage.PeakPercent : NAN) << ","
              << cell(r.HasDamage ? r.Damage.AmorphousFrom : NAN) << ","
              << cell(r.HasDamage ? r.Damage.AmorphousTo : NAN) << "," << cell(s.RpError) << ","
              << cell(s.DeltaRpError);
            // Head before tail and the four moments in this order, as in the nested loops that
            // wrote the header. Without a fit the cells stay empty, so the line keeps its length.
            for (const PearsonShape* p : {&s.Fit.Head, &s.Fit.Tail})
                for (double v : {p->Mean, p->Straggle, p->Skewness, p->Kurtosis})
                    t << "," << cell(s.Fit.Fitted ? v : NAN);
            t << "," << cell(s.Fit.Fitted ? s.Fit.HeadFraction : NAN) << ","
              << cell(s.Fit.Fitted ? s.Fit.RmsLog : NAN) << "," << cell(s.LateralStraggle) << "\n";
        }
    WriteResultFile(path, t.str());
}

// Reads depth and concentration pairs, skipping blank lines and those that start with #. On
// failure `why` tells the reason and `points` may hold the lines read so far, so the points count
// only after a return of true.
bool ReadMeasuredProfile(const std::string& path, std::vector<std::pair<double, double>>& points,
                         std::string& why) {
    points.clear();
    struct stat info;
    // Opening a directory can succeed and then yield no lines, and opening a pipe can block, so
    // both are refused beforehand. When stat itself fails, the attempt to open the file below
    // gives the message.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        why = "it cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    bool header = false;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in a message is the one an editor
        // shows.
        ++number;
        // Comma, semicolon and tab all become blanks, as does the carriage return of Windows line
        // ends. A decimal comma is therefore not understood: "1,5;1e20" turns into three numbers,
        // and the test for extra words rejects it.
        for (char& c : line)
            if (c == ',' || c == ';' || c == '\t' || c == '\r') c = ' ';
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        double depth, concentration;
        std::string extra;
        if (!(words >> depth >> concentration) || (words >> extra) || !std::isfinite(depth) ||
            !std::isfinite(concentration)) {
            // One unreadable line is accepted as column names, and only before the first point; a
            // second one, or one among the data, ends the reading.
            if (points.empty() && !header) { // one line of column names
                header = true;
                continue;
            }
            why = "line " + std::to_string(number) +
                  " is not two numbers (depth in nm, concentration in atoms/cm3)";
            return false;
        }
        // Equal depths are refused too: 10 nm followed by 10 nm fails. CompareWithMeasured
        // integrates over the steps between points and counts on this order.
        if (!points.empty() && !(depth > points.back().first)) {
            why = "line " + std::to_string(number) + ": the depths must increase";
            return false;
        }
        points.push_back({depth, concentration});
    }
    // A single point spans no depth, so it would have no integral.
    if (points.size() < 2) {
        why = "it holds " + std::to_string(points.size()) + " points (2 at least)";
        return false;
    }
    return true;
}
