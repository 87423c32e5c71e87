// gnuplot windows fed through pipes: the depth profiles of the projectiles and the evolution of
// the splitting depths; and the saved plots (PostScript and PNG), each drawn by a gnuplot that
// runs to its end. gnuplot is started directly, never through a shell. Without a display the
// windows draw nothing (a text terminal writing to /dev/null), while the saved plots are still
// written.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "stats/hist.h"
#include "stats/profiles.h"
#include "support/limits.h"

struct PlotPipe {
    FILE* stream = nullptr; // gnuplot's standard input; null when no gnuplot runs
    pid_t pid = 0;
    bool screen = false; // a screen terminal (x11) is in use
};

// The two windows of a master's run: the depth profiles and the splitting depths.
struct PlotWindows {
    PlotPipe Histogram, Splitting;
};

// Starts gnuplot with a window of the given geometry and title when a display exists, with
// no window otherwise. A gnuplot that cannot be started leaves the pipe closed (null stream).
PlotPipe StartGnuplot(const char* geometry, const std::string& title);
// Ends gnuplot (it finishes writing its files) and waits for it.
void ClosePlot(PlotPipe& plot);

// A gnuplot string literal holding `text` unchanged (single quotes; a quote is doubled; line
// ends, which would end the command, become blanks).
std::string GnuplotString(const std::string& text);

// Appends "n\tdepth1\tdepth2…" (nm) to FOLDER/RE_Depths.pp and plots the file in the
// splitting window. Exit 301 when the file cannot be written.
void WriteSplitDepths(const char* folder, PlotPipe& window, const Hist& hist, int p,
                      unsigned int n);
// Plots the depth profiles of every projectile from their files (exit 300 when one is
// missing) in `window`, one per entry of `projectiles` (species numbers, 0-terminated within
// N_ATOMS); with n ≠ 0 also saves the plot (SavePlotFiles to FOLDER/NAME).
void ShowFinalState1D(const char* folder, PlotPipe& window, const int* projectiles,
                      const char* name, const char* init, const char* plotClause, unsigned int n);
// Draws `settings` and the `plot` command into BASE.ps (PostScript) and BASE.png with a gnuplot
// of its own that runs to the end; the files are written under temporary names, checked and
// renamed. Exit 301 naming the file when they cannot be made (gnuplot missing or failing, a
// full disk).
void SavePlotFiles(const std::string& settings, const std::string& plot, const std::string& base);

// One profile of a plot: its table (depth_nm, concentration_cm3, lower_cm3, upper_cm3, with a
// header row) and its name in the key.
struct PlotCurve {
    std::string Table, Label;
    bool Empty = false; // no concentration above zero (no ion stayed in the target): no line
    double Lowest = 0.0, Highest = 0.0; // its concentrations above zero, atoms/cm³
    // (depth nm, atoms/cm³) of the bins above zero whose neighbours are zero: on a log axis no
    // line reaches them (a deep record between empty bins), so they are drawn as points.
    std::vector<std::pair<double, double>> Isolated;
};
// The curve of a profile's rows (ProfileRows) written to `table`.
PlotCurve CurveOf(const std::string& table, const std::string& label,
                  const std::vector<ProfileRow>& rows);
constexpr int kPlotWidth = 1000, kPlotHeight = 700; // pixels of the PNG
// BASE.png and BASE.ps: log concentration against depth, one line per curve with its one-error
// band shaded and its isolated bins as dots, dashed lines at the layer `boundaries` (nm), the
// `measured` profile (depth nm, atoms/cm³) as points when given. An empty curve is only named in
// the key; when every curve is empty the plot says so. Drawn as SavePlotFiles draws.
void PlotProfiles(const std::string& base, const std::string& title,
                  const std::vector<PlotCurve>& curves, const std::vector<double>& boundaries,
                  const std::vector<std::pair<double, double>>& measured);
