// Local electronic stopping: the loss to the electrons of each atom the moving atom passes
// closely, from a friction coefficient that depends on the distance of the two atoms and their
// atomic numbers, integrated along the incoming and outgoing legs of a collision.
#pragma once

#include <string>

#include "interaction/ssf.h"
#include "support/vector.h"

constexpr int kFrictionPoints = 1000; // p = 0.001 + 0.015·k Å
constexpr int kFrictionZ = 103;       // atomic numbers 0..102 (every number the input accepts)

// The local loss of one moving species against one partner species: the atomic numbers and
// the moving atom's mass, looked up once when a block starts (PhysicsTables::Pairs).
struct FrictionPair {
    double Z1 = 0.0; // the moving atom's atomic number
    double M1 = 0.0; // its mass, amu
    double Z2 = 0.0; // the partner's atomic number
};

// The two legs of a collision along which the local loss is taken: the incoming leg from P in
// the direction In, the energy going from EStart to EEnd (eV), the partner moving from QStart
// to QEnd; the outgoing leg in the direction Out, the partner moving along PartnerOut. Both
// legs have length L (Å).
struct CollisionLegs {
    Vector P, In;
    double EStart = 0.0, EEnd = 0.0, L = 0.0;
    Vector QStart, QEnd, PartnerOut, Out;
};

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
    // Loss (eV) of the pair along the legs of a collision (the pair's table prepared).
    double LocalLoss(const FrictionPair& pair, const CollisionLegs& legs);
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
