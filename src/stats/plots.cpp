#include "stats/plots.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/atomic_file.h"
#include "support/fatal.h"

extern char** environ;

namespace {
// A profile that is zero at every depth has nothing for a log scale, and gnuplot refuses to
// choose the range itself: the plot gets this label and, when nothing else gives the
// concentration range, this one.
constexpr char kZeroProfileLabel[] =
    "set label 1 'no concentration above zero at any depth' at graph 0.5, graph 0.5 center\n";
constexpr char kZeroProfileRange[] = "set yrange [1e15:1e22]\n";
// Concentrations above zero from `lowest` to `highest` that are one value (every record in one
// bin) are no range for a log axis either: gnuplot would widen it itself, with a warning on
// the console. A decade either side instead; nothing to set otherwise.
std::string OneValueRange(double lowest, double highest) {
    if (!(lowest > 0.0) || lowest != highest) return "";
    char range[80];
    std::snprintf(range, sizeof(range), "set yrange [%.6g:%.6g]\n", lowest / 10.0, highest * 10.0);
    return range;
}
// The range of the values above zero seen so far (0, 0 before the first).
void Widen(double value, double& lowest, double& highest) {
    if (!(value > 0.0)) return;
    lowest = lowest > 0.0 ? std::min(lowest, value) : value;
    highest = std::max(highest, value);
}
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

void WriteSplitDepths(const char* folder, PlotPipe& window, const Hist& hist, int p,
                      unsigned int n) {
    char path[600];
    std::snprintf(path, sizeof(path), "%s/%s%02d", folder, "RE_Depths.", p);
    char row[64 + 16 * kMaxSplitLevels];
    int used = std::snprintf(row, sizeof(row), "%d\t", int(n));
    for (int i = 0; i < hist.Levels; ++i)
        used += std::snprintf(row + used, sizeof(row) - size_t(used), "%g\t",
                              hist.SplitDepths[i] * 0.1);
    std::snprintf(row + used, sizeof(row) - size_t(used), "\n");
    AppendResultLine(path, row, "# ERROR, I can not write in");

    std::string file = GnuplotString(path);
    std::string commands = "set title \"Split. zones = " + std::to_string(hist.Levels + 1) +
                           "\"\nset xlabel \"Times\"\nset ylabel \"Depth (nm)\"\n"
                           "unset logscale y\nset style data lines\nplot " +
                           file + " notitle";
    for (int i = 1; i < hist.Levels; ++i)
        commands += "," + file + " u 1:" + std::to_string(i + 2) + " notitle";
    Send(window, commands + "\n");
}

void ShowFinalState1D(const char* folder, PlotPipe& window, const int* projectiles,
                      const char* name, const char* init, const char* plotClause, unsigned int n) {
    std::string plot = "plot ";
    char marker = '#';
    int trajectories = 0;
    double realIons = 0.0, virtualIons = 0.0;
    bool first = true;
    double lowest = 0.0, highest = 0.0;
    for (int k = 0; k < N_ATOMS && projectiles[k] != 0; ++k) {
        const int p = projectiles[k];
        char path[600];
        std::snprintf(path, sizeof(path), "%s/.%s_%02d", folder, name, p);
        FILE* f = std::fopen(path, "r");
        if (f == nullptr)
            Fatal(ExitCode::kCannotOpen, "# Error: ShowFinalState1D, File %s not found", path);
        if (std::fscanf(f, "%c %d %lf %lf%*[^\n]\n", &marker, &trajectories, &realIons,
                        &virtualIons) != 4)
            trajectories = 0;
        double row[4];
        while (std::fscanf(f, "%lf %lf %lf %lf", &row[0], &row[1], &row[2], &row[3]) == 4)
            Widen(row[1], lowest, highest);
        std::fclose(f);
        if (!first) plot += ",";
        plot += GnuplotString(path) + plotClause;
        first = false;
    }
    char title[200];
    std::snprintf(title, sizeof(title),
                  "set title \"Trajectories = %d, Real ION = %g, Virtual ION = %g\"\n",
                  trajectories, realIons, virtualIons);
    // Before GPInit, which can still set its own range.
    const std::string empty = highest > 0.0 ? OneValueRange(lowest, highest)
                                            : std::string(kZeroProfileRange) + kZeroProfileLabel;
    const std::string settings = std::string("set style data lines; set logscale y\n") +
                                 "set xlabel \"Depth (nm)\"\nset ylabel \"Conc. (at/cm^3)\"\n" +
                                 title + empty + init + "\n";
    Send(window, settings + plot + "\n");
    if (n != 0) SavePlotFiles(settings, plot, std::string(folder) + "/" + name);
    Send(window, "reset\n");
}

namespace {
// Runs gnuplot on `script` to the end; false (with the reason) when it cannot be started or
// does not end well.
bool RunGnuplot(const std::string& script, std::string& why) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) {
        why = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char program[] = "gnuplot";
    char* args[] = {program, nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "gnuplot", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (failed != 0) {
        close(fds[1]);
        why = "gnuplot could not be started";
        return false;
    }
    HoldTemporaryWriter(pid);
    size_t sent = 0;
    while (sent < script.size()) {
        const ssize_t n = write(fds[1], script.data() + sent, script.size() - sent);
        if (n <= 0) break;
        sent += size_t(n);
    }
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    HoldTemporaryWriter(0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "gnuplot did not finish the plot";
        return false;
    }
    return true;
}

// Whether gnuplot wrote the plot whole: gnuplot reports no failed write (a full disk leaves a
// cut file and exit 0), so the file's end is read. A PNG ends with its IEND chunk; gnuplot's
// PostScript with its trailer ("%%Trailer", then the document comments). `why` says what is
// wrong otherwise.
bool PlotFileWhole(const std::string& path, std::string& why) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        why = "gnuplot wrote no file";
        return false;
    }
    const bool png = path.find(".png") != std::string::npos;
    static const char kPngEnd[] = "\0\0\0\0IEND\xAE\x42\x60\x82";
    const size_t tail = png ? sizeof(kPngEnd) - 1 : 4096;
    std::string end(std::min<size_t>(tail, size_t(info.st_size)), '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    const bool read = f && std::fseek(f, long(info.st_size - long(end.size())), SEEK_SET) == 0 &&
                      std::fread(&end[0], 1, end.size(), f) == end.size();
    if (f) std::fclose(f);
    const bool whole =
        read && (png ? end == std::string(kPngEnd, sizeof(kPngEnd) - 1)
                     : end.find("%%Trailer") != std::string::npos && end.back() == '\n');
    if (!whole) why = "gnuplot left it cut short (a full disk?)";
    return whole;
}
} // namespace

namespace {
// Runs `script` (which writes the plots into the temporary names of `files`) and renames them;
// exit 301 naming the first file that could not be made.
void DrawFiles(const std::string& script, const std::vector<std::string>& files,
               const std::string& suffix) {
    for (const std::string& file : files) HoldTemporary(file + suffix);
    std::string why;
    const bool drawn = RunGnuplot(script, why);
    for (const std::string& file : files) {
        const std::string temporary = file + suffix;
        if (drawn && why.empty()) PlotFileWhole(temporary, why);
        if (drawn && why.empty() && std::rename(temporary.c_str(), file.c_str()) != 0)
            why = std::strerror(errno);
        if (!why.empty()) {
            for (const std::string& other : files) std::remove((other + suffix).c_str());
            Fatal(ExitCode::kCannotWrite, "# Error: cannot write %s (%s)", file.c_str(),
                  why.c_str());
        }
    }
    for (const std::string& file : files) ReleaseTemporary(file + suffix);
}
} // namespace

void SavePlotFiles(const std::string& settings, const std::string& plot, const std::string& base) {
    const std::string suffix = ".tmp." + std::to_string(getpid());
    const std::string ps = base + ".ps", png = base + ".png";
    const std::string script =
        settings +
        "set term postscript portrait enhanced color solid font \"Helvetica,8\"\n"
        "set size 0.7,0.35; set format y \"10^{%T}\"\n"
        "set output " +
        GnuplotString(ps + suffix) + "\nunset timestamp; set title\n" + plot +
        "\n"
        "set term pngcairo enhanced size 800,600\n"
        "set size 1,1\n"
        "set output " +
        GnuplotString(png + suffix) + "\nreplot\nset output\nexit\n";
    DrawFiles(script, {ps, png}, suffix);
}

PlotCurve CurveOf(const std::string& table, const std::string& label,
                  const std::vector<ProfileRow>& rows) {
    // Empty when no concentration is above zero: no ion stayed in the target (or, in a block of
    // one ion, the only record is the deepest, whose bin the tables leave out).
    PlotCurve curve;
    curve.Table = table;
    curve.Label = label;
    curve.Empty = true;
    const auto above = [&rows](size_t i) { return i < rows.size() && rows[i].Concentration > 0.0; };
    const double half = 0.5 * BinWidth(rows); // drawn at the middle of its bin, as tabled
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!above(i)) continue;
        Widen(rows[i].Concentration, curve.Lowest, curve.Highest);
        curve.Empty = false;
        if ((i == 0 || !above(i - 1)) && !above(i + 1))
            curve.Isolated.emplace_back(rows[i].Depth + half, rows[i].Concentration);
    }
    return curve;
}

namespace {
// `points` (depth nm, atoms/cm³) as the gnuplot data block `name`.
std::string DataBlock(const std::string& name,
                      const std::vector<std::pair<double, double>>& points) {
    std::string block = name + " << EOD\n";
    for (const auto& point : points) {
        char row[80];
        std::snprintf(row, sizeof(row), "%.9g,%.9g\n", point.first, point.second);
        block += row;
    }
    return block + "EOD\n";
}
} // namespace

void PlotProfiles(const std::string& base, const std::string& title,
                  const std::vector<PlotCurve>& curves, const std::vector<double>& boundaries,
                  const std::vector<std::pair<double, double>>& measured) {
    const std::string suffix = ".tmp." + std::to_string(getpid());
    const std::string png = base + ".png", ps = base + ".ps";
    std::string settings = "set datafile separator ','\nset logscale y\nset format y '10^{%T}'\n"
                           "set xlabel 'Depth (nm)'\nset ylabel 'Concentration (atoms/cm^3)'\n"
                           "set key top right\nset grid\nset xrange [0:*]\n"
                           "set style fill transparent solid 0.25 noborder\n"
                           "set title " +
                           GnuplotString(title) + "\n";
    for (double x : boundaries) {
        char arrow[160];
        std::snprintf(arrow, sizeof(arrow),
                      "set arrow from %.6g, graph 0 to %.6g, graph 1 nohead dt 2 lc rgb 'gray40'\n",
                      x, x);
        settings += arrow;
    }
    // A curve zero at every depth is named in the key only.
    std::string plot = "plot ";
    bool drawn = false;
    double lowest = 0.0, highest = 0.0;
    for (const auto& point : measured) Widen(point.second, lowest, highest);
    for (size_t i = 0; i < curves.size(); ++i) {
        const std::string file = GnuplotString(curves[i].Table);
        const std::string colour = std::to_string(i + 1);
        plot += i ? ", " : "";
        if (curves[i].Empty) {
            plot += "NaN with lines lw 2 lc " + colour + " title " +
                    GnuplotString(curves[i].Label + " (zero at every depth)");
            continue;
        }
        drawn = true;
        Widen(curves[i].Lowest, lowest, highest);
        Widen(curves[i].Highest, lowest, highest);
        plot += file + " skip 1 using 1:3:4 with filledcurves lc " + colour + " notitle, " + file +
                " skip 1 using 1:2 with lines lw 2 lc " + colour + " title " +
                GnuplotString(curves[i].Label);
        if (curves[i].Isolated.empty()) continue;
        const std::string block = "$isolated" + colour;
        settings += DataBlock(block, curves[i].Isolated);
        plot += ", " + block + " using 1:2 with points pt 7 ps 0.6 lc " + colour + " notitle";
    }
    if (!drawn) settings += kZeroProfileLabel;
    if (highest > 0.0) // from the curves, or from the measured points when no curve is drawn
        settings += OneValueRange(lowest, highest);
    else if (!drawn)
        settings += std::string("set xrange [0:100]\n") + kZeroProfileRange;
    if (!measured.empty()) {
        settings += DataBlock("$measured", measured);
        plot += ", $measured using 1:2 with points pt 7 ps 0.6 lc rgb 'black' title 'measured'";
    }
    const std::string script = settings + "set term pngcairo enhanced size " +
                               std::to_string(kPlotWidth) + "," + std::to_string(kPlotHeight) +
                               "\nset output " + GnuplotString(png + suffix) + "\n" + plot +
                               "\nset term postscript landscape enhanced color solid\nset output " +
                               GnuplotString(ps + suffix) + "\nreplot\nset output\nexit\n";
    DrawFiles(script, {png, ps}, suffix);
}
