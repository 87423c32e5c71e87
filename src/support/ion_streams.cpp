#include "support/ion_streams.h"

namespace {
// The round multipliers and the key increments (the golden ratio and √3 - 1, 32 bits) of
// Philox4x32.
constexpr uint32_t kMultiplier0 = 0xD2511F53, kMultiplier1 = 0xCD9E8D57;
constexpr uint32_t kKeyStep0 = 0x9E3779B9, kKeyStep1 = 0xBB67AE85;
constexpr int kRounds = 10;

// The words of one ion's counters, four at a time.
struct WordSource {
    Philox4x32 counter;
    std::array<uint32_t, 2> key;
    Philox4x32 block{};
    int used = 4;
    uint32_t Next() {
        if (used == 4) {
            block = Philox4x32x10(counter, key);
            ++counter[2];
            used = 0;
        }
        return block[size_t(used++)];
    }
};
} // namespace

Philox4x32 Philox4x32x10(Philox4x32 c, std::array<uint32_t, 2> k) {
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            k[0] += kKeyStep0;
            k[1] += kKeyStep1;
        }
        const uint64_t p0 = uint64_t(kMultiplier0) * c[0];
        const uint64_t p1 = uint64_t(kMultiplier1) * c[2];
        c = {uint32_t(p1 >> 32) ^ c[1] ^ k[0], uint32_t(p1), uint32_t(p0 >> 32) ^ c[3] ^ k[1],
             uint32_t(p0)};
    }
    return c;
}

void SeedIonStreams(RandomGenerator& g, LibraryRandState& signs, int seed1, int seed2, int block,
                    uint32_t ion) {
    WordSource words{{ion, uint32_t(block), 0, kIonStreamTag}, {uint32_t(seed1), uint32_t(seed2)}};
    int32_t lowBits = 0;
    for (int32_t& u : g.U) {
        u = int32_t(words.Next() >> 8); // 0..2^24 - 1
        lowBits |= u & 1;
    }
    if (lowBits == 0) g.U[0] |= 1;
    g.C = int32_t(words.Next() % 16777213u); // 2^24 - 3, the sequence's modulus
    g.I97 = 96;
    g.J97 = 32;
    lowBits = 0;
    for (int32_t& r : signs.r) {
        r = int32_t(words.Next());
        lowBits |= r & 1;
    }
    if (lowBits == 0) signs.r[0] |= 1;
    signs.front = 3; // the taps as srand leaves them
    signs.rear = 0;
    for (int n = 0; n < 310; ++n) LibraryRand(signs); // srand's warm-up, 10 × 31 values
}
