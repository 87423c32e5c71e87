// The C library's rand() stream, as a lock-free copy of the GNU C library's default generator
// (additive feedback, 31 words of state, seeded with 1 unless re-seeded). The thermal
// displacements draw their signs from it at every examined lattice site, where the locking
// of the library's own rand() would dominate the cost of the partner search. It yields the
// same numbers as the library's rand() after the same srand().
#pragma once

#include <cstdint>

struct LibraryRandState {
    int32_t r[31]; // additive feedback state
    int front;     // index of the tap that is updated
    int rear;
    // The unseeded stream: that of seed 1, as a process starts.
    LibraryRandState();
};

// 0..2147483647, the next value of the stream.
inline int32_t LibraryRand(LibraryRandState& s) {
    uint32_t sum = static_cast<uint32_t>(s.r[s.front]) + static_cast<uint32_t>(s.r[s.rear]);
    s.r[s.front] = static_cast<int32_t>(sum);
    s.front = s.front + 1 == 31 ? 0 : s.front + 1;
    s.rear = s.rear + 1 == 31 ? 0 : s.rear + 1;
    return static_cast<int32_t>(sum >> 1);
}
constexpr int kLibraryRandBlock = 384; // most values of one LibraryRandBlock
// The next n (at most kLibraryRandBlock) values of the stream, as n calls of LibraryRand would
// give them.
void LibraryRandBlock(LibraryRandState& s, int32_t* out, int n);
// Restarts the stream as srand(seed) does (seed 0 acts as 1).
void LibrarySrand(LibraryRandState& s, uint32_t seed);
