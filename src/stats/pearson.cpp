/*
 * Fits a Pearson IV curve to a depth histogram by its first four moments and tabulates it beside a
 * Gaussian. The moments come from bins 0..99 divided by the total weight, so the bins must be up
 * to date before either function is called. The sign of one discriminant then decides whether the
 * curve exists, and the table is evaluated only if it does.
 */
#include "stats/pearson.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "support/atomic_file.h"

PearsonMoments ComputePearsonMoments(const Hist& hist) {
    PearsonMoments m{};
    const double X = hist.LargestDepth, W = hist.TotalWeight;
    if (!(W > 0.0) || !(X > 0.0)) return m; // no moments: exists stays false
    double sum = 0.0;
    for (int i = 0; i < kHistBins - 1; ++i) sum += i * hist.DepthBins[i];
    m.mean = sum * X / 100.0 / W;
    double mu2 = 0, mu3 = 0, mu4 = 0;
    for (int i = 0; i < kHistBins - 1; ++i) {
        double d = i * X / 100.0 - m.mean, w = hist.DepthBins[i];
        mu2 += d * d * w;
        mu3 += d * d * d * w;
        mu4 += d * d * d * d * w;
    }
    mu2 /= W;
    mu3 /= W;
    mu4 /= W;
    m.straggle = std::sqrt(mu2);
    m.skewness = mu3;
    m.kurtosis = mu4;
    if (m.straggle != 0.0) {
        m.skewness = mu3 / (m.straggle * m.straggle * m.straggle);
        m.kurtosis = mu4 / (mu2 * mu2);
    }
    const double s = m.straggle, g = m.skewness, b = m.kurtosis;
    const double D = 10.0 * b - 12.0 * g * g - 18.0;
    m.b1 = -g * s * (b + 3.0) / D;
    m.b0 = -s * s * (4.0 * b - 3.0 * g * g) / D;
    m.b2 = -(2.0 * b - 3.0 * g * g - 6.0) / D;
    // A Gaussian (g = 0, b = 3) gives b2 = 0 and fails this test; g = 0, b = 4 gives D = 22, b0 =
    // -0.727·s², b2 = -0.091 and passes. Passing therefore implies b2 ≠ 0 and a nonzero straggle
    // and mean, which WritePearsonIV divides by. A NaN compares false.
    m.exists = m.b1 * m.b1 - 4.0 * m.b0 * m.b2 < 0.0;
    return m;
}

void WritePearsonIV(const char* folder, const Hist& hist, int p) {
    char path[600];
    std::snprintf(path, sizeof(path), "%s/PearsonIV_%02d.dat", folder, p);
    std::ostringstream out;
    const PearsonMoments m = ComputePearsonMoments(hist);
    out << "#  Pearson IV moments:\n";
    out << "# Mean range m1 = " << m.mean << "\n";
    out << "# Straggle   m2 = " << m.straggle << "\n";
    out << "# Skewness   m3 = " << m.skewness << "\n";
    out << "# Kurtosis   m4 = " << m.kurtosis << "\n";
    if (!m.exists) {
        out << "# Cannot generate a Pearson IV\n";
        WriteResultFile(path, out.str());
        return;
    }
    const double X = hist.LargestDepth, step = X / 100.0;
    const double s = std::sqrt(4.0 * m.b0 * m.b2 - m.b1 * m.b1);
    double pearson[kHistBins + 1], gauss[kHistBins + 1], depth[kHistBins + 1];
    double SP = 0.0, SG = 0.0;
    int n = 0;
    // Rounding in the repeated x += step can add a point beyond the 100 expected; the bound on n
    // keeps the index within the arrays' kHistBins + 1 entries.
    for (double x = 0.0; x < X && n <= kHistBins; x += step, ++n) {
        const double d = x - m.mean;
        // Dividing by the squared mean only scales the whole curve, and the later division by SP
        // cancels it.
        pearson[n] = std::exp(
            std::log(std::fabs(m.b0 + m.b1 * d + m.b2 * d * d) / (m.mean * m.mean)) / (2.0 * m.b2) -
            std::atan2(2.0 * m.b2 * d + m.b1, s) * (2.0 * m.b1 + m.b1 / m.b2) / s);
        gauss[n] = std::exp(-d * d / (2.0 * m.straggle * m.straggle)) /
                   (std::sqrt(2.0 * M_PI) * m.straggle);
        depth[n] = x;
        SP += pearson[n] * step * 1e-8;
        SG += gauss[n] * step * 1e-8;
    }
    for (int k = 0; k < n; ++k)
        out << depth[k] * 0.1 << " " << gauss[k] * hist.Dose / SG << " "
            << pearson[k] * hist.Dose / SP << "\n";
    WriteResultFile(path, out.str());
}
