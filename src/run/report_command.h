// zorbex report: the report of finished runs read back from their result folders (Report.txt),
// or, with --csv FILE, the rows of their Summary.csv in one table, a column naming the folder
// and one saying whether its run was whole.
#pragma once

#include "run/options.h"

// Returns the exit status: 0, or 300 naming a folder that holds no results to read (301 when
// the table cannot be written).
int RunReportCommand(const Options& options);
