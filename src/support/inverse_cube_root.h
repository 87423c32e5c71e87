// Inverse cube root of a positive, finite, normal double, correct to a few ulp, by multiplications
// only. The path loss takes one per integration point (the one-electron radius of the local
// density); the C library's cbrt, with its range reduction through frexp and scalbn, and a
// division after it, cost more than the density lookup it follows.
#pragma once

#include <cstdint>
#include <cstring>

// A third of the exponent (and of the mantissa bits), negated: a first guess within 3.5 %.
inline double InverseCubeRootGuess(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x553EF00000000000ull - bits / 3;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}

// Newton's steps for y^-3 = x, y <- y + y·(1 - x·y³)/3: the error e becomes about 2e², so
// 3.5e-2 -> 2.4e-3 -> 1.1e-5 -> 2.4e-10 -> 1e-19; the small correction of the last step adds
// little rounding of its own.
constexpr int kInverseCubeRootSteps = 4;
inline double InverseCubeRootStep(double x, double y) {
    const double y3 = y * y * y;
    return y + y * (1.0 - x * y3) * (1.0 / 3.0);
}

inline double InverseCubeRoot(double x) {
    double y = InverseCubeRootGuess(x);
    for (int n = 0; n < kInverseCubeRootSteps; ++n) y = InverseCubeRootStep(x, y);
    return y;
}

// The same for count values at once, bit for bit: the guesses one by one (a 64-bit division),
// the Newton steps over the whole array (they vectorize).
inline void InverseCubeRoots(const double* x, double* y, int count) {
    for (int n = 0; n < count; ++n) y[n] = InverseCubeRootGuess(x[n]);
    for (int step = 0; step < kInverseCubeRootSteps; ++step)
        for (int n = 0; n < count; ++n) y[n] = InverseCubeRootStep(x[n], y[n]);
}
