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
