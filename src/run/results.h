// What a block and a joined group of dose zones leave besides the profile files: the tables
// with headers (Profile_BB_SS.csv, Damage_BB.csv, Joined_GG_SS.csv), the plot (Profile_BB.png
// and .ps, Joined_GG.png and .ps), the report on the console, and Summary.json, rewritten
// after every block and group so that it always holds the run so far.
#pragma once

#include <string>
#include <vector>

#include "run/simulation.h"
#include "stats/profiles.h"

// How the run is described in Summary.json (the master sets the number of workers); writes the
// run's first Summary.json ("complete": false, no block yet).
void DescribeRun(Simulation& sim, const char* parameterFile, int workers, const std::string& mode);
// Starts the clock of a block.
void StartBlockClock(RunOutput& output);
// At the end of block `number` (1-based), after its profile files.
void ReportBlock(Simulation& sim, int number);

// One joined profile of a group, for ReportGroup: per species, rows (depth nm, atoms/cm³ with
// an error band) and the concentration one record gives.
struct JoinedProfile {
    int Species = 0;
    std::vector<ProfileRow> Rows;
    double OneRecord = 0.0;
};
// At the end of the joining of group `group`, made of blocks first..last (1-based).
void ReportGroup(Simulation& sim, int group, int first, int last,
                 const std::vector<JoinedProfile>& profiles);
// At the end of the run: every report again, after the lines of the joining, so that the
// console ends with the results and where they are.
void PrintFinalReport(const RunOutput& output);
// The measured profile named by SIMSFile[ (read at the first call; empty when none).
const std::vector<std::pair<double, double>>& MeasuredProfile(Simulation& sim);
