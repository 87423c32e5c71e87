// Accounting of finished ions: the histograms, the 3-D images, the console table, the periodic
// checkpoints and the damage; and the console texts that frame the ion table.
#pragma once

#include <iosfwd>

#include "run/simulation.h"

// Accounts the ion whose particles are in `Finished`; returns the number of the next ion.
unsigned int RecordIon(Simulation& sim);
// The table header; leaves standard output in fixed notation with 4 decimals.
void WriteIonTableHeader(std::ostream& os);
// The statistics summary of a block (after the means are formed).
void WriteStatisticsSummary(Simulation& sim, std::ostream& os);
