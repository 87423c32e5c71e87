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
