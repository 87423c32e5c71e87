// The three kinds of link behind transport.h, each in a file of its own (transport_pvm.cpp,
// transport_mpi.cpp, transport_local.cpp) as one table of the operations that differ;
// transport.cpp picks the table of a link's kind in one place and does what they share (the
// byte count, the wait limit).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "run/message.h"
#include "run/transport.h"

// A point in time `seconds` from now (never, for 0 or less).
struct Deadline {
    std::chrono::steady_clock::time_point At;
    bool Never;
    explicit Deadline(double seconds)
        : At(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0))),
          Never(seconds <= 0.0) {}
    bool Passed() const { return !Never && std::chrono::steady_clock::now() > At; }
};

// The master waits for any peer in slices of this length, so that a death is noticed, s.
constexpr int kWaitSlice = 1;

// The operations of one kind of link; see transport.h for what each does. Receive is given the
// deadline of the link's wait limit; ReceiveAny does not count the bytes (the caller does).
struct LinkBackend {
    const char* PeerFormat; // how a peer is named to the user, from its number
    bool StallEndsJob;      // a stopped peer cannot be ended alone: the job ends
    bool TakesWorkAhead;    // sends never wait, and a peer can be given its next ion ahead
    bool (*Send)(Link& link, int to, int tag, const Message& message);
    bool (*Receive)(Link& link, int from, int tag, Message& message, const Deadline& deadline);
    int (*ReceiveAny)(Link& link, const std::vector<int>& peers, int& tag, Message& message,
                      int only);
    bool (*MessageWaiting)(Link& link, int from);
    bool (*PeerAlive)(Link& link, int peer);
    bool (*TakeLastError)(Link& link, int peer, Message& message);
    void (*EndStalled)(Link& link, int peer); // what ending a stopped peer needs beyond Stop
    void (*Stop)(Link& link, int peer);
    void (*TakeOutput)(Link& link, int peer); // what the peer printed, into the kept lines
};

extern const LinkBackend kPvmBackend;
extern const LinkBackend kMpiBackend;
extern const LinkBackend kLocalBackend;

// The last lines each slave printed, to show when it fails (peer_output.cpp). A line saying that
// a cache file is not used is shown at once, once per run.
void KeepOutput(int peer, const std::string& bytes, bool pvm);
// Shows the kept lines of a peer on standard error and forgets them.
void ShowKeptOutput(int peer, bool pvm);
