// zorbex sweep: a run for each point of a grid of conditions, each in a folder named by its
// cache key (a point whose results are whole is not run again: a rerun or an extended grid
// runs only the new points, an interrupted sweep resumes), then one table of every point.
#pragma once

#include <string>

#include "run/options.h"

// Runs the sweep the options describe; returns the exit status (a point's run that fails
// stops the sweep with its code).
int RunSweep(const Options& options, const char* argv0);

// The folder a sweep of `file` writes into without --out: S<file's name> in the current
// directory.
std::string SweepFolder(const std::string& file);
