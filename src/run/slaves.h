// The slaves of a master: the table of those of a block, the hosts of the file "load", and the
// start of PVM slaves on them.
#pragma once

#include <string>
#include <vector>

constexpr int kMaxSlaves = 99;
// A slave that owes a result and has sent nothing for this long (a local worker: nor used any
// processor time) is taken as stopped or hung and ended, s. Generous: an ion takes seconds at
// most, and a worker computing its tables uses processor time.
constexpr double kDefaultStallLimit = 300.0;

struct SlaveTable {
    std::vector<int> tids; // in the order they were started
    bool Contains(int tid) const;
    void Remove(int tid);
};

// One line of the host file "load": a host ("." is this one) and its number of processes.
struct HostEntry {
    std::string Host;
    int Count = 0;
};
// Reads the host file (exit 300 when it cannot be opened). Entries that cannot be used are
// reported and skipped (a host name over 255 characters, a negative count); a count that is
// not a whole number is reported and ends the reading; a host listed twice gets the sum of its
// counts; more than 99 processes in all are cut to 99 with a warning. Ends the run (255) with a
// line saying why when no host is left with a process to start.
std::vector<HostEntry> ReadLoadFile(const char* path);
// Spawns the slaves of `hosts` (the absolute path of this executable with the master's
// arguments); prints the spawn lines and the total.
SlaveTable StartSlaves(const char* executable, char** arguments,
                       const std::vector<HostEntry>& hosts);
// The path of the running executable, absolute.
std::string ExecutablePath(const char* argv0);
