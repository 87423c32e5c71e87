// Radial electron density of an isolated atom: density against distance from the nucleus,
// read from "N%02i.den" (pairs "r rho": Å, electrons/Å³) and interpolated in log(rho).
#pragma once

constexpr int kRadialPoints = 2000;
constexpr int kRadialSlots = 11; // slot k holds the table of species index k (0 unused)

struct EDT1D {
    double Radius[kRadialPoints];     // Å, increasing
    double LogDensity[kRadialPoints]; // ln(electrons/Å³)
    int Last = 1;                     // index of the last point; 1 in the reset state

    EDT1D() { Reset(); }
    // The empty state: evaluates to 0 everywhere.
    void Reset();
    // Reads the file `name` from EDTDIR (flag set and EDTDIR defined) or "./". Ends the run
    // (exit 300) when the file cannot be opened, holds fewer than 4 usable points or its radii
    // do not increase.
    void ReadTable(const char* name, int flag);
    // Density at r (Å), electrons/Å³; 0 for r ≤ 0 and for a table without points.
    double Value(double r) const;
    double MaxRadius() const { return Radius[Last]; }
};
