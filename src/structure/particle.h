// One moving or finished atom of a cascade: the projectile, a recoil, or the record of an
// event. Copied by value into lists and messages.
#pragma once

#include <cstdint>

#include "structure/site.h"

// Particle states. Values 6..9 are the final states of an ion.
enum ParticleState : int {
    kLatticeAtom = 0,
    kProjectile = 1,
    kVacancy = 2,
    kInterstitial = 3,
    kSecondaryProjectile = 4,
    kSputtered = 5,
    kBackScattered = 6,
    kImplantedIon = 7,
    kOutsideIon = 8,
    kIonNotFollowed = 9,
    kNotFollowed = 10,
    kOutsideAtom = 11,
    kPhononExcited = 12,
};

constexpr int kStateCount = 13;
// The state names as printed, in fields of 20 characters.
extern const char StateNames[kStateCount][20];
// The name of a state, or "UNKNOWN STATE" outside 0..12.
const char* StateName(int state);

struct Particle : Site {
    Vector Abs;                   // absolute position, Å; its depth is ProjectX(Abs)
    Vector Org;                   // where the particle was set in motion, Å
    Vector Dir{1.0, 0.0, 0.0};    // unit direction of motion
    double Energy = 0.0;          // kinetic energy, eV
    double Ghi = 0.1;             // length of the next free-flight step, Å
    double ImpactParameter = 0.0; // of its last collision, Å
    int State = kLatticeAtom;
    double CollisionLoss = 0.0;
    int16_t SplitLevel = 0;       // depth splits of its lineage
    int16_t EnergySplitCount = 0; // energy splits, counted downward
    double Weight = 1.0;          // statistical weight
    int Collisions = 0;           // collision steps undergone
    int FreeSteps = 0;            // free-flight steps since the last collision
    double Path = 0.0;            // distance travelled, Å
    double StartTime = 0.0;       // time it was set in motion, s
    double Time = 0.0;            // current time, s
    double MeanLateral = 0.0;     // lateral-spread bookkeeping, Å
    double MaxLateral = 0.0;      // Å
};
