/*
 * Turns a screening code into Φ and dΦ/dr on the fixed radial grid of an SSF. File kinds are read
 * as rows over r in Å and interpolated; the analytic kinds are evaluated at x = r/a, with a the
 * screening length of the pair, and their slope is scaled back to r. The code also selects the
 * file to read and the letter used in table names, so the three choices have to stay in step when
 * a kind is added.
 */
#include "interaction/ssf.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/atomic_file.h"
#include "support/constants.h"
#include "support/fatal.h"

char ScreeningLetter(unsigned code) {
    // Codes 1 and 6 share the S, so a table name alone does not tell the two file kinds apart.
    static const char letters[] = "ZSTMLBS";
    return code <= 6 ? letters[code] : 'Z';
}

unsigned ScreeningCodeOf(const ScreeningCodes& codes, int Z1, int Z2) {
    // The range test comes before the indexing, since the table has only 100 × 100 entries. The
    // order of the pair matters: (6, 14) and (14, 6) are separate entries.
    if (Z1 < 0 || Z1 > 99 || Z2 < 0 || Z2 > 99) return kUniversal;
    return codes.Code[Z1][Z2];
}

namespace {
// Sums of exponentials a_k·e^(b_k·x): the universal, Molière and Lenz–Jensen forms.
template <int N>
void ExponentialSum(const double (&a)[N], const double (&b)[N], double x, double& phi,
                    double& dphi) {
    // Each term's slope is b_k times the term itself, so one exponential serves both sums. The
    // shared N makes coefficient lists of unequal length fail to compile.
    phi = dphi = 0.0;
    for (int k = 0; k < N; ++k) {
        double e = a[k] * std::exp(b[k] * x);
        phi += e;
        dphi += b[k] * e;
    }
}
} // namespace

void UniversalScreening(double x, double& phi, double& dphi) {
    // The system's own eight decimals; they differ slightly from the commonly published
    // coefficients of Ziegler, Biersack and Littmark and must not be replaced by them.
    static const double a[4] = {0.18179, 0.50986, 0.28018, 0.02817};
    // The weights add up to 1, so Φ(0) = 1 and the bare Coulomb potential is recovered at short
    // distance.
    static const double b[4] = {-3.2, -0.9423, -0.4029, -0.2016};
    ExponentialSum(a, b, x, phi, dphi);
}

void ThomasFermiScreening(double x, double& phi, double& dphi) {
    // Power-law approximation: (1 + (x/12^0.6666666)^0.8034)^(-3/0.8034). The exponent of 12
    // is the decimal 0.6666666, not 2/3. The derivative is the analytic one of the same form.
    static const double scale = std::pow(12.0, 0.6666666);
    // n is 3/0.8034 written out, so k and n have to change together.
    const double k = 0.8034, n = 3.7341299477221805;
    double s = std::pow(x / scale, k);
    phi = std::pow(1.0 + s, -n);
    // Chain rule with ds/dx = k·s/x. At x = 0 the slope has no finite value, so a caller that
    // samples this point must replace it, as SSF::Init does.
    dphi = x > 0.0 ? -n * std::pow(1.0 + s, -n - 1.0) * k * s / x : -HUGE_VAL;
}

void MoliereScreening(double x, double& phi, double& dphi) {
    static const double a[3] = {0.35, 0.55, 0.1};
    static const double b[3] = {-0.3, -1.2, -6.0};
    ExponentialSum(a, b, x, phi, dphi);
}

void LenzJensenScreening(double x, double& phi, double& dphi) {
    static const double a[3] = {0.7466, 0.2433, 0.01018};
    static const double b[3] = {-1.038, -0.3876, -0.206};
    ExponentialSum(a, b, x, phi, dphi);
}

void BohrScreening(double x, double& phi, double& dphi) {
    phi = std::exp(-x);
    dphi = -phi;
}

namespace {
// Reads rows of `columns` numbers, at least 3 and at most 1000 with increasing radii, and
// interpolates them onto the grid (row 0 never enters: the search starts at row 1).
void ReadScreeningFile(SSF& ssf, const std::string& path, int columns, const char* openError) {
    std::ifstream in(path);
    if (!in.good()) Fatal(ExitCode::kCannotOpen, "%s%s", openError, path.c_str());
    std::vector<double> r(kScreeningPoints), phi(kScreeningPoints), dphi(kScreeningPoints);
    int n = 0;
    double row[3];
    while (true) {
        bool complete = true;
        // A row counts only when all its columns were read. The first incomplete row, at the end
        // of the file or at a word that is not a number, ends the reading and is dropped.
        for (int c = 0; c < columns && complete; ++c) complete = static_cast<bool>(in >> row[c]);
        if (!complete) break;
        // Tested after a full row has been read, so exactly 1000 rows pass and row 1001 ends the
        // run.
        if (n == kScreeningPoints)
            Fatal(ExitCode::kCannotOpen,
                  "# Error: SSF::Init, the screening function %s has more than %d rows",
                  path.c_str(), kScreeningPoints);
        // Strictly increasing radii keep the bisection valid and the divisor r[k] - r[k - 1] above
        // zero.
        if (n > 0 && !(row[0] > r[n - 1]))
            Fatal(ExitCode::kCannotOpen,
                  "# Error: SSF::Init, the radii of the screening function %s do not increase "
                  "at row %d",
                  path.c_str(), n + 1);
        r[n] = row[0];
        phi[n] = row[1];
        dphi[n] = columns == 3 ? row[2] : 0.0;
        ++n;
    }
    // With row 0 left out of the search, three rows are the least that give one interval, between
    // rows 1 and 2.
    if (n < 3)
        Fatal(ExitCode::kCannotOpen,
              "# Error: SSF::Init, the screening function %s has %d rows (3 to %d needed)",
              path.c_str(), n, kScreeningPoints);
    double ri = 0.0;
    for (int i = 0; i < kScreeningPoints; ++i, ri += kScreeningStep) {
        // Radii 0, 1, 2, 3 and ri = 2.5 move lo from 1 to 2, so k = 3 and t = 0.5. Grid points
        // outside the rows searched use the nearest interval, with t below 0 or above 1, and so
        // extrapolate linearly.
        int lo = 1, hi = n - 1;
        while (hi - lo > 1) {
            int mid = (lo + hi) / 2;
            (r[mid] <= ri ? lo : hi) = mid;
        }
        int k = hi;
        double t = (ri - r[k - 1]) / (r[k] - r[k - 1]);
        ssf.PhiTable[i] = phi[k - 1] + (phi[k] - phi[k - 1]) * t;
        ssf.DPhiTable[i] = dphi[k - 1] + (dphi[k] - dphi[k - 1]) * t;
    }
}
} // namespace

std::string ScreeningFilePath(int Z1, int Z2, unsigned code) {
    char name[64];
    if (code == kFileWithDerivative) {
        // Two digits for each atomic number: 6 and 14 give ssf0614.dat.
        std::snprintf(name, sizeof(name), "ssf%02d%02d.dat", Z1, Z2);
    } else if (code == kFileWithoutDerivative) {
        std::snprintf(name, sizeof(name), "ssf%02d%02d.wopd", Z1, Z2);
    } else {
        return "";
    }
    return std::string(TableDirectory()) + name;
}

void SSF::Init(SSF& ssf, int Z1, int Z2, unsigned code) {
    ssf.ScreeningLength =
        phys::kScreeningLengthA / (std::pow(double(Z1), 0.23) + std::pow(double(Z2), 0.23));
    const double a = ssf.ScreeningLength;
    char name[64];
    switch (code) {
    case kFileWithDerivative:
        ReadScreeningFile(ssf, ScreeningFilePath(Z1, Z2, code), 3,
                          "# Error: SSF::Init, I can't read the specific screening function ");
        return;
    case kFileWithoutDerivative: {
        ReadScreeningFile(ssf, ScreeningFilePath(Z1, Z2, code), 2,
                          "# Error, SSF::Init, I can't read the specific screening function ");
        // Backward differences, with Φ(-0.005 Å) taken as 1.
        ssf.DPhiTable[0] = (ssf.PhiTable[0] - 1.0) / kScreeningStep;
        for (int i = 1; i < kScreeningPoints; ++i)
            ssf.DPhiTable[i] = (ssf.PhiTable[i] - ssf.PhiTable[i - 1]) / kScreeningStep;
        // The derivative as computed, for a look (never read back).
        std::snprintf(name, sizeof(name), "ssf%02d%02d.w", Z1, Z2);
        std::ostringstream out;
        double ri = 0.0;
        for (int i = 0; i < kScreeningPoints; ++i, ri += kScreeningStep)
            out << ri << " " << ssf.PhiTable[i] << " " << ssf.DPhiTable[i] << "\n";
        WriteResultFile(std::string(TableDirectory()) + name, out.str());
        return;
    }
    default:
        break;
    }
    // Universal is the starting choice, so a code above 6 keeps it.
    void (*form)(double, double&, double&) = UniversalScreening;
    if (code == kThomasFermi) form = ThomasFermiScreening;
    if (code == kMoliere) form = MoliereScreening;
    if (code == kLenzJensen) form = LenzJensenScreening;
    if (code == kBohr) form = BohrScreening;
    double ri = 0.0;
    for (int i = 0; i < kScreeningPoints; ++i, ri += kScreeningStep) {
        double phi, dphi;
        form(ri / a, phi, dphi);
        if (code == kThomasFermi && i == 0) {
            // The power-law derivative is infinite at r = 0: take it half a step out.
            double unused;
            // Only the slope is taken at 0.0025 Å; Φ keeps its value 1 at r = 0. Without this the
            // first table entry would be infinite and spoil the interpolation up to 0.005 Å.
            ThomasFermiScreening(0.5 * kScreeningStep / a, unused, dphi);
        }
        ssf.PhiTable[i] = phi;
        // The forms give dΦ/dx; since x = r/a, dividing by a makes it dΦ/dr in 1/Å.
        ssf.DPhiTable[i] = dphi / a;
    }
}
