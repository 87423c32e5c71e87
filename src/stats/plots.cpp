#include "stats/plots.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/simulation.h"
#include "support/fatal.h"

extern char** environ;

PlotPipe HistogramPlot, SplittingPlot;

namespace {
void Send(PlotPipe& plot, const std::string& commands) {
    if (plot.stream == nullptr) return;
    std::fputs(commands.c_str(), plot.stream);
    std::fflush(plot.stream);
}

// The window's terminal; without a display, a text terminal drawing into /dev/null (gnuplot's
// "unknown" terminal would warn at every plot).
const char* ScreenTerminal(const PlotPipe& plot) {
    return plot.screen ? "set term x11" : "set term dumb; set output '/dev/null'";
}
} // namespace

std::string GnuplotString(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "''";
        } else if (c == '\n' || c == '\r') {
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

PlotPipe StartGnuplot(const char* geometry, const std::string& title) {
    // A reader that has gone (gnuplot failed or was closed) must not end the run.
    std::signal(SIGPIPE, SIG_IGN);
    PlotPipe plot;
    plot.screen = std::getenv("DISPLAY") != nullptr && std::getenv("DISPLAY")[0] != '\0';
    int fds[2];
    if (pipe(fds) != 0) return plot;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string geometryText = geometry;
    std::string titleText = title;
    char program[] = "gnuplot";
    char fn[] = "-fn", font[] = "8x16", geo[] = "-geometry", ttl[] = "-title", ps[] = "-pointsize",
         three[] = "3";
    char* windowArgs[] = {program,          fn, font,  geo,    geometryText.data(), ttl,
                          titleText.data(), ps, three, nullptr};
    char* plainArgs[] = {program, nullptr};
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, "gnuplot", &actions, nullptr,
                              plot.screen ? windowArgs : plainArgs, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (failed != 0) {
        close(fds[1]);
        std::cerr << "# gnuplot could not be started: no plot window" << std::endl;
        return plot;
    }
    plot.pid = pid;
    plot.stream = fdopen(fds[1], "w");
    if (!plot.screen) Send(plot, std::string(ScreenTerminal(plot)) + "\n");
    return plot;
}

void ClosePlot(PlotPipe& plot) {
    if (plot.stream == nullptr) return;
    Send(plot, "exit\n");
    std::fclose(plot.stream);
    plot.stream = nullptr;
    int status;
    waitpid(plot.pid, &status, 0);
    plot.pid = 0;
}

void WriteSplitDepths(const Hist& hist, int p, unsigned int n) {
    char path[600];
    std::snprintf(path, sizeof(path), "%s/%s%02d", OutputDirectory, "RE_Depths.", p);
    FILE* f = std::fopen(path, "a+");
    if (f == nullptr) Fatal(ExitCode::kCannotWrite, "# ERROR, I can not write in %s", path);
    std::fprintf(f, "%d\t", int(n));
    for (int i = 0; i < hist.Levels; ++i) std::fprintf(f, "%g\t", hist.SplitDepths[i] * 0.1);
    std::fprintf(f, "\n");
    std::fclose(f);

    std::string file = GnuplotString(path);
    std::string commands = "set title \"Split. zones = " + std::to_string(hist.Levels + 1) +
                           "\"\nset xlabel \"Times\"\nset ylabel \"Depth (nm)\"\n"
                           "unset logscale y\nset style data lines\nplot " +
                           file + " notitle";
    for (int i = 1; i < hist.Levels; ++i)
        commands += "," + file + " u 1:" + std::to_string(i + 2) + " notitle";
    Send(SplittingPlot, commands + "\n");
}

void ShowFinalState1D(const char* name, const char* init, const char* plotClause, unsigned int n) {
    std::string plot = "plot ";
    char marker = '#';
    int trajectories = 0;
    double realIons = 0.0, virtualIons = 0.0;
    bool first = true;
    for (int p : ProjectileList) {
        if (p == 0) break;
        char path[600];
        std::snprintf(path, sizeof(path), "%s/.%s_%02d", OutputDirectory, name, p);
        FILE* f = std::fopen(path, "r");
        if (f == nullptr)
            Fatal(ExitCode::kCannotOpen, "# Error: ShowFinalState1D, File %s not found", path);
        if (std::fscanf(f, "%c %d %lf %lf\n", &marker, &trajectories, &realIons, &virtualIons) != 4)
            trajectories = 0;
        std::fclose(f);
        if (!first) plot += ",";
        plot += GnuplotString(path) + plotClause;
        first = false;
    }
    char title[200];
    std::snprintf(title, sizeof(title),
                  "set title \"Trajectories = %d, Real ION = %g, Virtual ION = %g\"\n",
                  trajectories, realIons, virtualIons);
    Send(HistogramPlot, std::string("set style data lines; set logscale y\n") +
                            "set xlabel \"Depth (nm)\"\nset ylabel \"Conc. (at/cm^3)\"\n" + title +
                            init + "\n" + plot + "\n");
    if (n != 0) SavePostScript(HistogramPlot, name);
    Send(HistogramPlot, "reset\n");
}

void SavePostScript(PlotPipe& plot, const char* name) {
    std::string base = std::string(OutputDirectory) + "/" + name;
    Send(plot, "set term postscript portrait enhanced color solid font \"Helvetica,8\"\n"
               "set size 0.7,0.35; set format y \"10^{%T}\"\n"
               "set output " +
                   GnuplotString(base + ".ps") +
                   "\n"
                   "unset timestamp; set title; replot\n"
                   "set term pngcairo enhanced size 800,600\n"
                   "set size 1,1\n"
                   "set output " +
                   GnuplotString(base + ".png") +
                   "\n"
                   "replot\n"
                   "set output\n" +
                   ScreenTerminal(plot) + "; unset timestamp; set title\n");
}
