// Non-local electronic stopping: the loss to the valence electron gas along a flight segment,
// from the selected stopping model tabulated per projectile atomic number and layer (cached in
// memory for a simulation block and as files across runs) and the 3-D electron density.
#pragma once

#include <string>

#include "density/edt3d.h"
#include "interaction/ssf.h"
#include "support/limits.h"
#include "support/vector.h"

constexpr int kStoppingRadii = 300;   // r_s = 0.001 + 0.02·j bohr
constexpr int kStoppingSpeeds = 2750; // v = 0.001 + 0.002·i atomic units
constexpr int kStoppingZ = 104;       // atomic numbers 0..103
constexpr size_t kStoppingTableBytes = size_t(kStoppingRadii) * kStoppingSpeeds * sizeof(double);
constexpr int kPathPoints = 30; // integration points of a flight segment

class STP {
public:
    // [atomic number][layer index]: 300 × 2750 doubles, row r_s, column v.
    double* tables[kStoppingZ][MAXLAYER] = {};
    // Universal screening of each pair of atomic numbers, for the potential term; kept.
    SSF* screening[kStoppingZ][kStoppingZ] = {};

    // Stopping (eV/Å) of an atom of atomic number Z at speed v (atomic units) in an electron
    // gas of radius rs (bohr), in the current layer.
    double Stopping(double v, double Z, double rs);
    // Electronic loss (eV) along a segment of length L (Å) from P in the unit direction u, the
    // energy going linearly from E to E2 (eV); Z2 ≠ 0 adds the potential energy of the ion in
    // the field of the NearAtoms.
    double PathLoss(const EDT& density, double Z1, double M1, const Vector& P, const Vector& u,
                    double E, double E2, double L, double Z2);
    // Frees the stopping tables (end of a simulation block).
    void Release();
    ~STP();

private:
    double* Prepare(int Z, double exactZ, double rs);
    // The table lookup of Stopping, on a prepared table.
    static double Interpolate(const double* table, double v, double Z, double rs);
    const SSF& PairScreening(int Z1, int Z2);
};

extern STP TheSTP;

// "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat" of an atomic number with the selected models and
// CurrentRS0 (as a float).
void NonLocalTableName(char* name, size_t size, int Z);
// What the non-local table of atomic number exactZ is computed from: the models and RS0 of the
// layer (CurrentRS0).
std::string NonLocalInputs(double exactZ);
// One-electron radius (bohr) of an electron density (electrons/Å³).
double OneElectronRadius(double density);
