#include "support/library_rand.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(LibraryRand, ReproducesTheCLibraryStream) {
    for (unsigned seed : {1u, 0u, 2u, 12345u, 4294967295u}) {
        std::srand(seed);
        LibrarySrand(seed);
        for (int n = 0; n < 2000; ++n) ASSERT_EQ(std::rand(), LibraryRand()) << seed << " " << n;
    }
}

TEST(LibraryRand, BlocksContinueTheStreamOfSingleValues) {
    const int lengths[] = {0, 1, 3, 28, 30, 31, 32, 62, kLibraryRandBlock};
    for (int round = 0; round < 3; ++round)
        for (int n : lengths) {
            LibrarySrand(7);
            for (int k = 0; k < round * 5 + n; ++k) LibraryRand(); // various tap positions
            LibraryRandState before = libraryRandState;
            int32_t out[kLibraryRandBlock];
            LibraryRandBlock(out, n);
            LibraryRandState after = libraryRandState;
            libraryRandState = before;
            for (int t = 0; t < n; ++t) ASSERT_EQ(LibraryRand(), out[t]) << n << " " << t;
            EXPECT_EQ(libraryRandState.front, after.front);
            EXPECT_EQ(libraryRandState.rear, after.rear);
            for (int k = 0; k < 31; ++k) ASSERT_EQ(libraryRandState.r[k], after.r[k]) << n;
        }
}
