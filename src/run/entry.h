// Program entry: picks the role of the process (master, slave or viewer) and runs it.
#pragma once

#include <csignal>
#include <iosfwd>

// Set by the SIGINT handler; the master finishes the current block and stops.
extern volatile std::sig_atomic_t Interrupted;
// Set by SIGTERM or SIGHUP: the master stops its slaves and its daemon and ends (exit 143).
extern volatile std::sig_atomic_t Terminated;

void WriteBanner(std::ostream& os);
// The viewer: shows the stored depth profiles of each block, one after the other.
struct Simulation;
void ShowHistograms(Simulation& sim);
int ZorbexMain(int argc, char** argv);
