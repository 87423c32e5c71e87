// The master: starts the slaves of each block on the hosts of the file "load", gives them their
// seeds, accounts the ion results they send until the block's ions are done, and kills them.
#pragma once

#include <string>
#include <vector>

#include "run/simulation.h"

constexpr int kMaxSlaves = 99;

struct SlaveTable {
    std::vector<int> tids; // in the order they were started
    bool Contains(int tid) const;
    void Remove(int tid);
};

// Reads "load" and spawns the slaves (the absolute path of this executable with the master's
// arguments); prints the spawn lines and the total. Exit 300 when "load" cannot be opened.
SlaveTable StartSlaves(const char* executable, char** arguments);
// Runs the blocks as the master; returns when every block is done or after an interrupt.
void RunMaster(Simulation& sim, int argc, char** argv);
// The path of the running executable, absolute.
std::string ExecutablePath(const char* argv0);
