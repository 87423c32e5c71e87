// The run's portable uniform random stream: the universal generator of Marsaglia, Zaman and
// Tsang (RANMAR), in 24-bit integer arithmetic so that every platform draws the same numbers.
// The order of draws of every operation here is part of its definition.
#pragma once

#include <cstdint>

#include "support/vector.h"

struct RandomGenerator {
    int32_t I97 = 96;   // first lag index, 0..96
    int32_t J97 = 32;   // second lag index, 0..96
    int32_t C = 362436; // arithmetic-sequence term, units of 2^-24
    int32_t U[97] = {}; // lagged values, each value·2^24 in 0..16777215
};

// Seeds the generator. Seeds outside 0..31328 / 0..30081 give a warning and are used anyway.
void Init(RandomGenerator& g, uint32_t ij, int32_t kl);
// A multiple of 2^-24 in [0, 1).
double Uniform(RandomGenerator& g);
// 0 when the published test sequence is reproduced (writes "TEST n OK" lines), -1 otherwise.
int SelfTest();
// A rotation matrix uniform over all orientations (rotations about z, y, z).
int RandomRotation(RandomGenerator& g, double M[3][3]);
// Tilts the unit direction d by a random divergence of the given type and angle (degrees):
// type 0 uniform in solid angle within the cone, 1 a cosine-shaped polar factor, any other
// type exactly the (scaled) angle. Types 1 and 2 scale the angle by 1/√2.
int ApplyDivergence(RandomGenerator& g, Vector& d, int type, double angle);
