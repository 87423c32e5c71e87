// Non-local electronic stopping: the loss to the valence electron gas along a flight segment,
// from the selected stopping model tabulated per projectile atomic number and layer (cached in
// memory for a simulation block and as files across runs) and the 3-D electron density.
#pragma once

#include <string>

#include "density/edt3d.h"
#include "interaction/ssf.h"
#include "stopping/models.h"
#include "support/limits.h"
#include "support/vector.h"
#include <vector>

constexpr int kStoppingRadii = 300;   // r_s = 0.001 + 0.02·j bohr
constexpr int kStoppingSpeeds = 2750; // v = 0.001 + 0.002·i atomic units
constexpr int kStoppingZ = 104;       // atomic numbers 0..103
constexpr size_t kStoppingTableBytes = size_t(kStoppingRadii) * kStoppingSpeeds * sizeof(double);
constexpr int kPathPoints = 30; // integration points of a flight segment
// The lookup places entry (j, i) at r_s = j/kRadiiPerBohr, v = i/kSpeedsPerUnit.
constexpr double kSpeedsPerUnit = 500.0; // 2750/5.5 per atomic unit of speed
constexpr double kRadiiPerBohr = 50.0;   // 300/6 per bohr
// Speed in atomic units is k·√E with k = √(kSpeedFactor/M), E in eV, M in amu.
constexpr double kSpeedFactor = 4.0028650643040303e-5;

// What the path loss of one moving species in one layer needs, looked up once when a block
// starts (STP::Flight): its stopping table and the layer's models, the layer's electron density,
// the species' atomic number and mass.
struct MeanLoss;
struct FlightSetup {
    const double* Table = nullptr; // null: the species does not move in this block
    const StoppingChoice* Choice = nullptr;
    const EDT* Density = nullptr;
    double Z1 = 0.0; // atomic number
    double M1 = 0.0; // mass, amu
    // Set in an amorphous layer seen as a random medium: the loss is this mean, not PathLoss.
    const MeanLoss* Mean = nullptr;
};

class STP {
public:
    // [atomic number][layer index]: 300 × 2750 doubles, row r_s, column v. Prepared when a
    // block starts; read-only during its ion loop.
    double* tables[kStoppingZ][kMaxLayers] = {}; // layers of one choice share a table
    // The models chosen at set-up (indices of StoppingModels and IonizationModels).
    int StoppingModel = 2, IonizationModel = 0;
    // The models and the block's RS0 of each layer index.
    StoppingChoice Choice[kMaxLayers];
    // Universal screening of each pair of atomic numbers, for the potential term; kept.
    SSF* screening[kStoppingZ][kStoppingZ] = {};

    // A block's RS0 per layer (kMaxLayers values) with the chosen models; the tables of the block
    // before are released.
    void Select(const double* rs0);
    // The table of atomic number Z in layer `layer`, read from its cache file or computed and
    // cached, when it is not there yet.
    void Prepare(double Z, int layer);
    // The screening of Z1 moving among atoms of Z2, for the potential term.
    void PrepareScreening(int Z1, int Z2);
    // Stopping (eV/Å) of an atom of atomic number Z at speed v (atomic units) in an electron
    // gas of radius rs (bohr), in layer `layer` (its table prepared).
    double Stopping(int layer, double v, double Z, double rs) const;
    // The flight of an atom of atomic number Z1 and mass M1 (amu) in layer `layer` of density
    // `density`: its table when prepared, else none.
    FlightSetup Flight(int layer, const EDT& density, double Z1, double M1) const;
    // Electronic loss (eV) along a segment of length L (Å) from P in the unit direction u, the
    // energy going linearly from E to E2 (eV), of the flight `f` (its table prepared); Z2 ≠ 0
    // adds the potential energy of the ion in the field of the near atoms (absolute positions,
    // Å; the screening of Z1, Z2 prepared).
    double PathLoss(const FlightSetup& f, const std::vector<Vector>& nearAtoms, const Vector& P,
                    const Vector& u, double E, double E2, double L, double Z2) const;
    // Frees the stopping tables (end of a simulation block).
    void Release();
    STP() = default;
    STP(const STP&) = delete;
    STP& operator=(const STP&) = delete;
    ~STP();

private:
    // The table lookup of Stopping, on a prepared table.
    static double Interpolate(const StoppingChoice& choice, const double* table, double v, double Z,
                              double rs);
};

// "%sInelNonLocal%02d_%02d_%02d_%04.2f.dat" of an atomic number with the chosen models and RS0
// (as a float).
void NonLocalTableName(char* name, size_t size, int Z, const StoppingChoice& choice);
// What the non-local table of atomic number exactZ is computed from: the models and RS0 of the
// layer.
std::string NonLocalInputs(double exactZ, const StoppingChoice& choice);
// One-electron radius (bohr) of an electron density (electrons/Å³).
double OneElectronRadius(double density);
