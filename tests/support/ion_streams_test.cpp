#include "support/ion_streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

// The known answers published with Random123 (kat_vectors, philox4x32 with 10 rounds).
TEST(IonStreams, PhiloxGivesThePublishedKnownAnswers) {
    struct Case {
        Philox4x32 counter;
        std::array<uint32_t, 2> key;
        Philox4x32 expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Philox4x32x10(c.counter, c.key));
}

namespace {
std::vector<double> Draws(int seed1, int seed2, int block, uint32_t ion, int n) {
    RandomGenerator g;
    LibraryRandState signs;
    SeedIonStreams(g, signs, seed1, seed2, block, ion);
    std::vector<double> out;
    for (int k = 0; k < n; ++k) out.push_back(Uniform(g));
    for (int k = 0; k < n; ++k) out.push_back(double(LibraryRand(signs)));
    return out;
}
} // namespace

// An ion's streams depend on the seeds, the block and the ion's number, and on nothing else:
// the same four give the same draws in any process, any change gives other draws.
TEST(IonStreams, EachIonHasItsOwnReproducibleStreams) {
    const std::vector<double> reference = Draws(1234, 5678, 0, 17, 200);
    EXPECT_EQ(reference, Draws(1234, 5678, 0, 17, 200));
    for (const std::vector<double>& other :
         {Draws(1234, 5678, 0, 18, 200), Draws(1234, 5678, 1, 17, 200),
          Draws(1235, 5678, 0, 17, 200), Draws(1234, 5679, 0, 17, 200)}) {
        int same = 0;
        for (size_t k = 0; k < reference.size(); ++k) same += other[k] == reference[k];
        EXPECT_LT(same, 5);
    }
}

// The seeded state is one RANMAR can run from: draws are multiples of 2^-24 in [0, 1), and the
// partner search's block of draws continues it exactly.
TEST(IonStreams, TheSeededGeneratorDrawsAsRanmarDoes) {
    RandomGenerator g;
    LibraryRandState signs;
    SeedIonStreams(g, signs, 0, 0, 3, 1);
    RandomGenerator blocked = g;
    int32_t block[kUniformBlock];
    UniformBlock(blocked, block, kUniformBlock);
    for (int t = 0; t < kUniformBlock; ++t) {
        const double u = Uniform(g);
        ASSERT_EQ(u, block[t] * kDrawScale) << t;
        ASSERT_TRUE(u >= 0.0 && u < 1.0);
    }
    EXPECT_EQ(g.I97, blocked.I97);
    EXPECT_EQ(g.C, blocked.C);
}

// The first draws of consecutive ions are uniform (χ² over 64 bins, 6400 ions, far from the
// 0.1 % limit of 103), as are the first sign values: neighbouring counters give unrelated
// streams.
TEST(IonStreams, FirstDrawsOfConsecutiveIonsAreUniform) {
    constexpr int kBins = 64, kIons = 6400;
    std::vector<int> draws(kBins, 0), signValues(kBins, 0);
    for (uint32_t ion = 1; ion <= kIons; ++ion) {
        RandomGenerator g;
        LibraryRandState signs;
        SeedIonStreams(g, signs, 1234, 5678, 0, ion);
        ++draws[size_t(Uniform(g) * kBins)];
        ++signValues[size_t(LibraryRand(signs) / (2147483648.0 / kBins))];
    }
    for (const std::vector<int>& bins : {draws, signValues}) {
        double chi2 = 0.0;
        const double expected = double(kIons) / kBins;
        for (int n : bins) chi2 += (n - expected) * (n - expected) / expected;
        EXPECT_LT(chi2, 103.0);
    }
}
