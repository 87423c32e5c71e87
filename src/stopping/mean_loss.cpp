/*
 * Averages the stopping over a layer's density grid once, then answers from the resulting curve
 * over speed. MakeMeanLoss turns the grid densities into one-electron radii, collects these as
 * weights of the table's rows and sums the weighted rows. MeanPathLoss calls MeanStopping twice,
 * and MeanStopping reads the curve or, at higher speeds, weighs the models themselves by the
 * stored radii. The flight's stopping table must be prepared beforehand.
 */
#include "stopping/mean_loss.h"

#include <algorithm>
#include <cmath>

#include "stopping/models.h"
#include "support/fatal.h"

MeanLoss MakeMeanLoss(const FlightSetup& f) {
    ZBX_CHECK(f.Table != nullptr && f.Density != nullptr && f.Choice != nullptr);
    const EDT& density = *f.Density;
    // Shares of the table's rows: linear in r_s between two rows, as the lookup is. Radii
    // beyond the rows are kept in bins of a row's width (the lookup computes those directly).
    std::vector<double> row(size_t(kStoppingRadii), 0.0), beyond;
    const size_t points = size_t(density.Points[0]) * density.Points[1] * density.Points[2];
    ZBX_CHECK(points > 0);
    for (size_t n = 0; n < points; ++n) {
        const double rj =
            OneElectronRadius(std::max(density.Data[n], kDensityFloor)) * kRadiiPerBohr;
        const int j = static_cast<int>(rj);
        if (j >= 0 && j < kStoppingRadii - 1) {
            // Each point spreads a total weight of 1, so the shares add up to 1: r_s = 1.845 bohr
            // gives rj = 92.25, hence 0.75 to row 92 and 0.25 to row 93.
            row[size_t(j)] += 1.0 - (rj - j);
            row[size_t(j) + 1] += rj - j;
        } else {
            const size_t bin = size_t(std::max(0, j - (kStoppingRadii - 1)));
            if (bin >= beyond.size()) beyond.resize(bin + 1, 0.0);
            beyond[bin] += 1.0;
        }
    }
    MeanLoss m;
    m.K = std::sqrt(kSpeedFactor / f.M1);
    m.Z1 = f.Z1;
    m.Choice = *f.Choice;
    for (int j = 0; j < kStoppingRadii; ++j)
        if (row[size_t(j)] > 0.0) {
            m.Radius.push_back(j / kRadiiPerBohr);
            m.Share.push_back(row[size_t(j)] / double(points));
        }
    std::vector<double> beyondRadius;
    for (size_t b = 0; b < beyond.size(); ++b)
        if (beyond[b] > 0.0) {
            m.Radius.push_back((kStoppingRadii - 1 + double(b) + 0.5) / kRadiiPerBohr);
            m.Share.push_back(beyond[b] / double(points));
            beyondRadius.push_back(m.Radius.back());
        }
    m.Stopping.assign(size_t(kStoppingSpeeds), 0.0);
    for (int j = 0; j < kStoppingRadii; ++j) {
        const double w = row[size_t(j)] / double(points);
        if (w == 0.0) continue;
        const double* r = f.Table + size_t(j) * kStoppingSpeeds;
        // The lookup is linear in r_s, so summing the rows first equals averaging the lookups of
        // the points.
        for (int i = 0; i < kStoppingSpeeds; ++i) m.Stopping[size_t(i)] += w * r[i];
    }
    // The radii beyond the rows were appended last, so their shares start at k.
    for (size_t b = 0, k = m.Radius.size() - beyondRadius.size(); b < beyondRadius.size(); ++b)
        for (int i = 0; i < kStoppingSpeeds; ++i)
            m.Stopping[size_t(i)] += m.Share[k + b] * SelectedStopping(m.Choice, i / kSpeedsPerUnit,
                                                                       m.Z1, beyondRadius[b]);
    return m;
}

double MeanStopping(const MeanLoss& m, double E) {
    if (!(E > 0.0)) return 0.0;
    const double v = m.K * std::sqrt(E);
    const double vi = v * kSpeedsPerUnit;
    const int i = static_cast<int>(vi);
    if (i < kStoppingSpeeds - 1) {
        const double a = m.Stopping[size_t(i)], b = m.Stopping[size_t(i) + 1];
        return a + (b - a) * (vi - i);
    }
    double S = 0.0; // beyond the table: the models themselves
    for (size_t n = 0; n < m.Radius.size(); ++n)
        S += m.Share[n] * SelectedStopping(m.Choice, v, m.Z1, m.Radius[n]);
    return S;
}

double MeanPathLoss(const MeanLoss& m, double E, double E2, double L) {
    const double first = MeanStopping(m, E);
    // With E = E2 = 1000 eV, L = 10 Å and a first stopping of 2 eV/Å, the middle energy is 990 eV.
    const double middle = 0.5 * (E + E2) - 0.5 * L * first;
    return L * MeanStopping(m, std::max(middle, 0.0));
}
