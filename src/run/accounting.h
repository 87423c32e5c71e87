// Accounting of finished ions: the histograms, the 3-D images, the console table, the periodic
// checkpoints and the damage; and the console texts that frame the ion table.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "run/simulation.h"

// The fingerprint of a block before its first ion (FNV-1a's offset basis).
constexpr uint64_t kFingerprintStart = 14695981039346656037ull;

// The part of accounting an ion that the next ion depends on: its records in the histograms,
// their splitting depths at a checkpoint, its fold into the damage map (whose file is written
// into `damageFolder` every 100 ions; never when null). The master and a slave alone in its
// block both keep these accounts, by this one function. True at a checkpoint. Leaves IonNumber.
bool AccountForNextIon(Simulation& sim, const char* damageFolder);
// Its first part alone: the histograms (records, splitting depths at a checkpoint).
bool AccountHistograms(Simulation& sim);
// Accounts the ion whose particles are in `Finished` (and folds every field that travels of
// each into the block's fingerprint); returns the number of the next ion.
unsigned int RecordIon(Simulation& sim);
// The table header; leaves standard output in fixed notation with 4 decimals.
void WriteIonTableHeader(std::ostream& os);
// The statistics summary of a block (after the means are formed).
void WriteStatisticsSummary(Simulation& sim, std::ostream& os);
