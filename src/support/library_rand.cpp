#include "support/library_rand.h"

#include <cstring>

#include "support/fatal.h"
#include "support/hot_clones.h"

namespace {
constexpr int kDegree = 31;    // words of state
constexpr int kSeparation = 3; // distance between the two taps
constexpr int kWarmUp = 310;   // outputs discarded after seeding (10 × degree)

void Seed(LibraryRandState& s, uint32_t seed) {
    int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
    s.r[0] = word;
    for (int i = 1; i < kDegree; ++i) {
        // word = 16807 · word mod (2^31 - 1), without overflow (Schrage's method).
        int32_t hi = word / 127773;
        int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        s.r[i] = word;
    }
    s.front = kSeparation;
    s.rear = 0;
}
} // namespace

LibraryRandState::LibraryRandState() {
    LibrarySrand(*this, 1);
}

void LibrarySrand(LibraryRandState& s, uint32_t seed) {
    Seed(s, seed);
    for (int n = 0; n < kWarmUp; ++n) LibraryRand(s);
}

ZBX_HOT_CLONES void LibraryRandBlock(LibraryRandState& s, int32_t* out, int n) {
    ZBX_CHECK(n >= 0 && n <= kLibraryRandBlock);
    // L[k] is the state word k updates ahead (the front tap first); update t appends
    // L[t] + L[t + lag], lag 28 being the distance of the rear tap.
    uint32_t L[kDegree + kLibraryRandBlock];
    const int lag = (s.rear - s.front + kDegree) % kDegree;
    std::memcpy(L, s.r + s.front, sizeof(int32_t) * (kDegree - s.front));
    std::memcpy(L + kDegree - s.front, s.r, sizeof(int32_t) * s.front);
    if (lag == kDegree - kSeparation) {
        // The rear tap is the value made three updates before: three running sums, one per
        // residue of t mod 3, carry it in registers.
        uint32_t r0 = L[28], r1 = L[29], r2 = L[30];
        int t = 0;
        for (; t + 3 <= n; t += 3) {
            r0 += L[t];
            r1 += L[t + 1];
            r2 += L[t + 2];
            L[kDegree + t] = r0;
            L[kDegree + t + 1] = r1;
            L[kDegree + t + 2] = r2;
            out[t] = static_cast<int32_t>(r0 >> 1);
            out[t + 1] = static_cast<int32_t>(r1 >> 1);
            out[t + 2] = static_cast<int32_t>(r2 >> 1);
        }
        for (; t < n; ++t) {
            const uint32_t sum = L[t] + L[t + lag];
            L[kDegree + t] = sum;
            out[t] = static_cast<int32_t>(sum >> 1);
        }
    } else {
        for (int t = 0; t < n; ++t) {
            const uint32_t sum = L[t] + L[t + lag];
            L[kDegree + t] = sum;
            out[t] = static_cast<int32_t>(sum >> 1);
        }
    }
    s.front = (s.front + n) % kDegree;
    s.rear = (s.rear + n) % kDegree;
    std::memcpy(s.r + s.front, L + n, sizeof(int32_t) * (kDegree - s.front));
    std::memcpy(s.r, L + n + kDegree - s.front, sizeof(int32_t) * s.front);
}
