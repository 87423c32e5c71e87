// Each ion's own random streams, for runs whose numbers must not depend on which process
// simulates which ion, nor on how many there are.
//
// Ion n (1, 2, ... in its block) of block b (0-based) of a run with seeds s1, s2 draws from
// generators filled by Philox4x32-10, the counter-based generator of Salmon, Moraes, Dror and
// Shaw (SC'11): under the key (s1, s2), the blocks of four words at the counters
// (n, b, k, kIonStreamTag), k = 0, 1, ..., taken in order, give
//   - RANMAR's 97 lagged values (the top 24 bits of words 0..96), its sequence term (word 97
//     modulo 2^24 - 3) and lag indices 96 and 32, as Init leaves them;
//   - the 31 words of the sign stream's state (words 98..128), run past its warm-up of 310
//     values as srand leaves it.
// A state whose lowest bits are all zero (chance 2^-97 and 2^-31) would shorten the period:
// its first word is then made odd. Philox is a bijection of the counter under a fixed key, so
// no two ions of a run start from the same state.
#pragma once

#include <array>
#include <cstdint>

#include "support/library_rand.h"
#include "support/random.h"

using Philox4x32 = std::array<uint32_t, 4>;
constexpr uint32_t kIonStreamTag = 0x5A42; // the counter's fourth word for ion streams

// Philox4x32 with 10 rounds: the four words of `counter` under `key`.
Philox4x32 Philox4x32x10(Philox4x32 counter, std::array<uint32_t, 2> key);

// Seeds g and signs for ion `ion` of block `block` (see above).
void SeedIonStreams(RandomGenerator& g, LibraryRandState& signs, int seed1, int seed2, int block,
                    uint32_t ion);
