#include "support/inverse_cube_root.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(InverseCubeRoot, AgreesWithTheLibraryToAFewUlp) {
    // Densities of the path loss run from 1e-10 to a few hundred electrons/Å³; cover more,
    // with mantissas across [1, 8) so that every branch of the first guess is met.
    for (double x = 1e-30; x < 1e30; x *= 1.0137) {
        const long double expected = 1.0L / std::cbrt(static_cast<long double>(x));
        ASSERT_NEAR(double(expected), InverseCubeRoot(x), 3e-16 * double(expected)) << x;
    }
    EXPECT_EQ(0.5, InverseCubeRoot(8.0));
    EXPECT_EQ(1.0, InverseCubeRoot(1.0));
}

TEST(InverseCubeRoot, ManyAtOnceGiveTheSameBits) {
    // Odd counts leave a remainder after the vector loop.
    for (int count : {1, 2, 7, 31}) {
        double x[31], y[31];
        for (int n = 0; n < count; ++n) x[n] = 1e-10 * std::pow(10.0, 0.41 * n) * (1 + 0.013 * n);
        InverseCubeRoots(x, y, count);
        for (int n = 0; n < count; ++n) ASSERT_EQ(InverseCubeRoot(x[n]), y[n]) << x[n];
    }
}
