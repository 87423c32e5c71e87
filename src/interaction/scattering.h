// Scattering-angle tables: the classical two-body trajectory of a projectile and a target
// atom in the screened Coulomb potential of the pair, integrated on the grid of 72 energies ×
// 30 impact parameters. Inside, everything is SI (m, kg, s, J); results leave in Å and eV.
#pragma once

#include <string>

#include "interaction/indexes.h"
#include "interaction/ssf.h"
#include "support/vector.h"

class TC {
public:
    double Z1 = 0, Z2 = 0;             // atomic numbers
    double m1 = 0, m2 = 0;             // masses, kg
    double p = 0;                      // impact parameter of the current trajectory, m
    Vector frame[3];                   // orientation of the table point (identity)
    double dt = 0, dt2 = 0, dtdt2 = 0; // time step (s), dt/2 (s), dt²/2 (s²)
    Vector rp, up, ap, apPrev;   // projectile position (m), velocity (m/s), accelerations (m/s²)
    Vector rt, ut, at, atPrev;   // target atom
    double r = 0;                // separation, m
    double Q = 0;                // Z1·Z2·e²/(4πε0), J·m
    double lossA = 0, lossB = 0; // result accumulators, never changed by the integration
    float* results = nullptr;    // n × 30 × 7 values, [energy][impact parameter][value]
    int steps = 0;               // integration steps of the last trajectory
    SSF ssf;

    // Sets the pair (masses in amu) with its screening code and allocates the result buffer
    // for n energies.
    void Init(double Z1, double Z2, double W1, double W2, int n, unsigned code = kUniversal);
    // Computes the 30 points of energy index i and writes the progress line.
    void ComputeEnergy(int i);
    // Writes the result buffer as the text table file, stamped with the `inputs` it was
    // computed from (exit 301 when it cannot be written).
    void SAVE_ASCII(const char* path, int n, const std::string& inputs) const;

    void StartTrajectory(double E, const Vector& start);
    void Integrate();
    // x1 (Å), x2 (Å), cos φ, E1 (eV), E2 (eV), lossA, lossB.
    void Results(double out[N_VALUES]) const;
    TC() = default;
    TC(const TC&) = delete;
    TC& operator=(const TC&) = delete;
    ~TC() { delete[] results; }
};
