// Program entry: picks the role of the process (master, slave or viewer) and runs it.
#pragma once

#include <csignal>
#include <iosfwd>

// Set by the SIGINT handler; the master finishes the current block and stops.
extern volatile std::sig_atomic_t Interrupted;

void WriteBanner(std::ostream& os);
// The viewer: shows the stored depth profiles of each block, one after the other.
struct Simulation;
void ShowHistograms(Simulation& sim);
int ZorbexMain(int argc, char** argv);
