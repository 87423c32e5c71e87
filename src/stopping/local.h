// Local electronic stopping: the loss to the electrons of each atom the moving atom passes
// closely, from a friction coefficient that depends on the distance of the two atoms and their
// atomic numbers, integrated along the incoming and outgoing legs of a collision.
#pragma once

#include <string>

#include "interaction/ssf.h"
#include "support/vector.h"

constexpr int kFrictionPoints = 1000; // p = 0.001 + 0.015·k Å
constexpr int kFrictionZ = 103;       // atomic numbers 0..102 (every number the input accepts)

class Inel {
public:
    // [larger Z][smaller Z]: friction coefficient F(p_k), N·s/m; prepared before the ion loop
    // and kept for the whole run.
    double* tables[kFrictionZ][kFrictionZ] = {};
    SSF work; // universal screening of the last pair prepared or evaluated
    int workZA = -1, workZB = -1;
    double screeningLength = 0.0; // Å, of that pair

    // The friction table of the pair, read from its cache file or computed and cached, when it
    // is not there yet (the order of ZA and ZB does not matter).
    void Prepare(int ZA, int ZB);
    // Friction coefficient at distance R (Å), from the prepared table (computed directly
    // beyond it); the order of Z1 and Z2 does not matter.
    double FFF(double R, double Z1, double Z2);
    // The friction coefficient computed directly (the pair's screening must be prepared).
    double G(double p, int ZA, int ZB) const;
    // Loss (eV) along the incoming leg from P in d_in (energy E_start to E_end) and the
    // outgoing leg in d_out, with the partner moving from Q_start to Q_end and then along
    // u_out; both legs have length L (Å).
    double LocalLoss(double Z1, double M1, const Vector& P, const Vector& dIn, double EStart,
                     double EEnd, double L, double Z2, const Vector& QStart, const Vector& QEnd,
                     const Vector& uOut, const Vector& dOut);
    void Release();
    Inel() = default;
    Inel(const Inel&) = delete;
    Inel& operator=(const Inel&) = delete;
    ~Inel() { Release(); }

private:
    void PrepareScreening(int ZA, int ZB);
};

// What the friction table of a pair is computed from (the order of ZA and ZB does not matter).
std::string LocalInputs(int ZA, int ZB);
// "%sInelLocal_%02d_%02d.dat" with the smaller atomic number first.
void LocalTableName(char* name, size_t size, int ZA, int ZB);
