/*
 * Loads a radial density as logarithms and evaluates it by a binary search for the interval around
 * r and a straight line in ln(density). ReadTable must succeed before Value gives anything but 0,
 * and its checks keep the search and the division by the radius step valid.
 */
#include "density/edt1d.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "support/directories.h"
#include "support/fatal.h"

void EDT1D::Reset() {
    Radius[0] = 0.0;
    LogDensity[0] = 0.0;
    Last = 1;
}

void EDT1D::ReadTable(const char* name, int flag) {
    std::string searched;
    const std::string path = flag ? RadialTablePath(name, &searched) : std::string("./") + name;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "\n";
        if (searched.empty()) searched = path;
        Fatal(ExitCode::kCannotOpen,
              "# Error: EDT1D::ReadTable, File (1D) not found: %s (looked in %s)", name,
              searched.c_str());
    }
    int n = 0;
    double r, rho;
    while (n < kRadialPoints && in >> r >> rho) {
        // The first negative radius or non-positive density, which has no logarithm, ends the
        // table; the points before it are kept.
        if (r < 0.0 || rho <= 0.0) break;
        // The interpolation divides by the step between radii: a repeated radius gives NaN.
        if (n > 0 && !(r > Radius[n - 1]))
            Fatal(ExitCode::kCannotOpen,
                  "# Error: EDT1D::ReadTable, %s, pair %d: radius %g A does not exceed the one "
                  "before (%g A); the radii must increase",
                  path.c_str(), n + 1, r, Radius[n - 1]);
        Radius[n] = r;
        LogDensity[n] = std::log(rho);
        ++n;
    }
    // The interval search needs at least four points to terminate.
    if (n < 4) {
        std::cerr << "\n";
        Fatal(ExitCode::kCannotOpen,
              "# Error: EDT1D::ReadTable, File (1D) holds %d usable points (4 needed): %s", n,
              path.c_str());
    }
    Last = n - 1;
    if (flag) std::cerr << "(" << path << ") ND = " << Last << std::endl;
}

double EDT1D::Value(double r) const {
    if (r <= 0.0 || Last < 3) return 0.0; // reset state: no points to interpolate
    // With Last = 3 and r between Radius[2] and Radius[3], mid = 2 moves lo to 2 and the search
    // stops with hi = 3. Beyond the last radius it also ends on the last interval, whose slope is
    // extended.
    int lo = 1, hi = Last;
    do {
        int mid = (lo + hi) / 2;
        if (Radius[mid] <= r) {
            lo = mid;
        } else {
            hi = mid;
        }
    } while (hi - lo != 1);
    int i = hi < Last ? hi : Last;
    double slope = (LogDensity[i] - LogDensity[i - 1]) / (Radius[i] - Radius[i - 1]);
    return std::exp(LogDensity[i - 1] + (r - Radius[i - 1]) * slope);
}
