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

constexpr double kDrawScale = 5.9604644775390625e-8; // 2^-24: a draw from its integer value

// Seeds the generator. Seeds outside 0..31328 / 0..30081 give a warning and are used anyway.
void Init(RandomGenerator& g, uint32_t ij, int32_t kl);
// A multiple of 2^-24 in [0, 1). Inline: it runs four times per examined lattice site.
inline double Uniform(RandomGenerator& g) {
    int32_t x = g.U[g.I97] - g.U[g.J97];
    if (x < 0) x += 16777216; // 2^24
    g.U[g.I97] = x;
    g.I97 = g.I97 == 0 ? 96 : g.I97 - 1;
    g.J97 = g.J97 == 0 ? 96 : g.J97 - 1;
    g.C -= 7654321; // arithmetic-sequence decrement
    if (g.C < 0) g.C += 16777213;
    x -= g.C;
    if (x < 0) x += 16777216;
    return x * kDrawScale;
}
constexpr int kUniformBlock = 512; // most draws of one UniformBlock
// The next n (at most kUniformBlock) draws of g as integers x, the draw being x·2^-24: the
// numbers n calls of Uniform would give, leaving g as they would. Unrolled in time, without
// the index arithmetic of one call per draw; the partner search takes its draws this way.
void UniformBlock(RandomGenerator& g, int32_t* out, int n);
// 0 when the published test sequence is reproduced (writes "TEST n OK" lines), -1 otherwise.
int SelfTest();
// A rotation matrix uniform over all orientations (rotations about z, y, z).
int RandomRotation(RandomGenerator& g, double M[3][3]);
// Tilts the unit direction d by a random divergence of the given type and angle (degrees):
// type 0 uniform in solid angle within the cone, 1 a cosine-shaped polar factor, any other
// type exactly the (scaled) angle. Types 1 and 2 scale the angle by 1/√2.
int ApplyDivergence(RandomGenerator& g, Vector& d, int type, double angle);
