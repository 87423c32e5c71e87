// What the ions of a block add up to: the depth histograms (which also hold the splitting
// depths), the 3-D images, the end states and moments, the damage map, and the counters of the
// console's statistics and of the engine.
#pragma once

#include <cstdint>

#include "damage/damage.h"
#include "stats/hist.h"
#include "stats/profiles.h"
#include "stats/range_tally.h"
#include "support/limits.h"

// Counters of the collision engine.
struct EngineCounters {
    unsigned long long Steps = 0;   // collision steps and free flights since set-up
    long double NSimSum = 0.0L;     // atoms hit per collision step, summed over the block
    int SimultaneousCollisions = 0; // sites not hit again at once, since set-up
};

struct Tallies {
    Hist Histograms[N_ATOMS];          // by species number
    Histogram3D Histograms3D[N_ATOMS]; // by species number
    RangeTally RangeTallies[N_ATOMS];  // by species number
    Damage DamageMap;                  // carried from block to block
    EngineCounters Engine;
    unsigned int IonNumber = 1;      // number of the next ion to be accounted
    unsigned int RotationCount = 0;  // random re-orientations of the block
    unsigned int CollisionCount = 0; // collisions of the block's ion records
    long double DistanceSum = 0.0L;  // Å, their paths
    uint64_t Fingerprint = 0;        // of the block's accounted particles (see RecordIon)
};
