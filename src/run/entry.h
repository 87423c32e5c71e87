// Program entry: picks the role of the process (master, slave or viewer) and runs it.
#pragma once

#include <iosfwd>

void WriteBanner(std::ostream& os);
// The viewer: shows the stored depth profiles of each block, one after the other.
struct Simulation;
void ShowHistograms(Simulation& sim);
int ZorbexMain(int argc, char** argv);
