/*
 * Holds the replacement generator to std::rand draw by draw, then takes its single draws as the
 * reference for blocks and for a default-constructed state. The reference stream comes from the C
 * library at run time and lives in process-wide state, so nothing else may call std::rand between
 * std::srand and the comparison loop.
 */
#include "support/library_rand.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(LibraryRand, ReproducesTheCLibraryStream) {
    for (unsigned seed : {1u, 0u, 2u, 12345u, 4294967295u}) {
        std::srand(seed);
        LibraryRandState s;
        LibrarySrand(s, seed);
        for (int n = 0; n < 2000; ++n) ASSERT_EQ(std::rand(), LibraryRand(s)) << seed << " " << n;
    }
}

TEST(LibraryRand, BlocksContinueTheStreamOfSingleValues) {
    const int lengths[] = {0, 1, 3, 28, 30, 31, 32, 62, kLibraryRandBlock};
    for (int round = 0; round < 3; ++round)
        for (int n : lengths) {
            LibraryRandState s;
            LibrarySrand(s, 7);
            for (int k = 0; k < round * 5 + n; ++k) LibraryRand(s); // various tap positions
            LibraryRandState blocked = s;
            int32_t out[kLibraryRandBlock];
            LibraryRandBlock(blocked, out, n);
            for (int t = 0; t < n; ++t) ASSERT_EQ(LibraryRand(s), out[t]) << n << " " << t;
            // Equal output does not prove an equal state: indices and all 31 words must match too,
            // or draws after the block could diverge.
            EXPECT_EQ(s.front, blocked.front);
            EXPECT_EQ(s.rear, blocked.rear);
            for (int k = 0; k < 31; ++k) ASSERT_EQ(s.r[k], blocked.r[k]) << n;
        }
}

TEST(LibraryRand, AFreshStreamIsThatOfAProcessThatNeverSeeded) {
    LibraryRandState fresh, one;
    LibrarySrand(one, 1);
    for (int n = 0; n < 100; ++n) ASSERT_EQ(LibraryRand(one), LibraryRand(fresh));
}
