// The master: starts the slaves of each block (on the hosts of the file "load" over PVM, or as
// local processes), gives them their seeds, accounts the ion results they send until the block's
// ions are done, and kills them.
#pragma once

#include <string>
#include <vector>

#include "run/simulation.h"
#include "run/slaves.h"

// Where the slaves of every block come from: LocalCount processes forked on this host (`-j N`),
// or, when it is 0, PVM on the hosts of "load".
struct SlaveLaunch {
    int LocalCount = 0;
    std::vector<HostEntry> Hosts;
    int MpiCount = 0;            // or the MPI ranks 1..MpiCount
    bool CompactExchange = true; // false: every grid whole (--full-exchange)
    bool Ordered = false;        // the slaves served in a fixed rotation, not in arrival order
    // Numbered ions (0: off): ion n is simulated on its own streams with the state of ions
    // 1..n-Window, so that the files do not depend on the number of slaves; kWindowByBlock:
    // each block's W from its number of ions (BlockWindow).
    int Window = 0;
    double StallLimit = kDefaultStallLimit; // s (--stall-limit)
};
constexpr int kDefaultWindow = 64; // ions: the largest window by block
constexpr int kMaxWindow = 100000; // ions (the master keeps the results of up to W ions)
constexpr int kWindowByBlock = -1;
// The W of a block of `ions` ions: `window` itself when it is one, none when 0, and for
// kWindowByBlock 1 + ions/100 up to kDefaultWindow, so that the W - 1 ions whose damage an ion
// does not see are at most 1 % of the block's.
int BlockWindow(int window, int ions);
// Runs the blocks as the master; returns when every block is done, or after an interrupt with
// what was left out ("block 2 after 2112 of 6000 ions; blocks 3 to 4 not run"; empty when the
// run is whole). argv[0] is this program, argv[1] the parameter file.
std::string RunMaster(Simulation& sim, char** argv, const SlaveLaunch& launch);
