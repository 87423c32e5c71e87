#include "run/sweep.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run/point_notice.h"
#include "run/slaves.h"
#include "run/stop_signals.h"
#include "run/sweep_grid.h"
#include "run/sweep_table.h"
#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/regular_file.h"

namespace {
constexpr size_t kLargestParameterFile = 1 << 20; // bytes, as a run reads them
constexpr char kPointFile[] = "point.in";
constexpr char kPointResults[] = "Dpoint.in"; // a run of point.in writes there
constexpr char kDoneFile[] = "done";          // the point's key, once its run ended whole
constexpr size_t kPointsAtOnce = 2;

void MakeFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        Fatal(ExitCode::kCannotWrite, "# Error: sweep: cannot create the folder %s (%s)",
              folder.c_str(), std::strerror(errno));
}

// "Energy=5 keV, Tilt=7"
std::string PointName(const std::vector<SweepAxis>& axes, const std::vector<size_t>& point) {
    std::string name;
    for (size_t a = 0; a < axes.size(); ++a)
        name +=
            (a ? ", " : "") + axes[a].Key + "=" + AxisSetting(axes[a], axes[a].Values[point[a]]);
    return name;
}

// Whether the point's run ended whole under this key: its marker holds the key and its
// results say so.
bool PointDone(const std::string& folder, const std::string& key) {
    std::string marker;
    return ReadRegularFile(folder + "/" + kDoneFile, marker) && marker == key + "\n" &&
           RunWhole(folder + "/" + kPointResults);
}

// The last line of the point's console that says why it stopped (an error line, else its last
// line).
std::string WhyStopped(const std::string& log) {
    std::string text, last, error;
    if (!ReadRegularFile(log, text)) return "";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        last = line;
        if (line.find("Error") != std::string::npos || line.find("Interrupted") == 2) error = line;
    }
    return error.empty() ? last : error;
}

// A point's run while it goes: its process, and the pipe on which it says that its workers
// are free (see point_notice.h).
struct Running {
    pid_t Pid = 0;
    size_t Point = 0;
    int Notice = -1; // read end; -1 once the workers are free
};

// Starts `program` with `args` in `folder`, its console into FOLDER/run.log.
Running StartPoint(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, size_t point) {
    int notice[2];
    if (pipe(notice) != 0)
        Fatal(ExitCode::kNoSlaves, "# Error: sweep: cannot start a run (%s)", std::strerror(errno));
    fcntl(notice[0], F_SETFL, O_NONBLOCK);
    fcntl(notice[0], F_SETFD, FD_CLOEXEC);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid < 0)
        Fatal(ExitCode::kNoSlaves, "# Error: sweep: cannot start a run (%s)", std::strerror(errno));
    if (pid == 0) {
        setenv(kWorkersFreeVariable, std::to_string(notice[1]).c_str(), 1);
        const std::string log = folder + "/run.log";
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(folder.c_str()) != 0 || fd < 0) _exit(ExitCode::kCannotWrite % 256);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(notice[1]);
    return {pid, point, notice[0]};
}

// Whether the run's workers are still simulating (it has not said otherwise, nor ended).
bool WorkersBusy(Running& r) {
    if (r.Notice < 0) return false;
    char byte;
    const ssize_t n = read(r.Notice, &byte, 1);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    close(r.Notice); // a byte, or the end of the pipe: free
    r.Notice = -1;
    return false;
}

// Whether run `pid` has ended; its exit status (128 + the signal that ended it) in `code`.
bool PointEnded(pid_t pid, int& code) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0) return false;
    code = done < 0 ? 127 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

// The sweep's one progress line on a terminal (redrawn), or a line per point elsewhere.
void SayProgress(size_t done, size_t total, size_t cached, const std::string& now, double seconds,
                 bool finished) {
    char line[400];
    std::snprintf(line, sizeof(line), "# Sweep: %zu of %zu points (%zu from the cache), %s, %.0f s",
                  done, total, cached, now.c_str(), seconds);
    if (Decorated(std::cerr)) {
        std::cerr << "\r\033[K" << line << (finished ? "\n" : "") << std::flush;
    } else if (finished || now.find("running") == std::string::npos) {
        std::cerr << line << "\n" << std::flush;
    }
}
} // namespace

std::string SweepFolder(const std::string& file) {
    const size_t slash = file.rfind('/');
    return "S" + (slash == std::string::npos ? file : file.substr(slash + 1));
}

int RunSweep(const Options& options, const char* argv0) {
    WatchInterrupt(false); // the point's run, interrupted too, says what it keeps
    WatchTermination();
    std::string base;
    if (!ReadRegularFile(options.File, base) || base.size() > kLargestParameterFile)
        Fatal(ExitCode::kCannotOpen,
              "# Error: sweep: %s cannot be read (missing, not a regular file, or over 1 MiB)",
              options.File.c_str());
    std::vector<SweepAxis> axes;
    for (const std::string& set : options.Sets) {
        SweepAxis axis;
        std::string why;
        if (!ParseAxis(set, axis, why)) Fatal(2, "# Error: %s", why.c_str());
        for (const SweepAxis& seen : axes)
            if (seen.Key == axis.Key) Fatal(2, "# Error: --set %s given twice", axis.Key.c_str());
        axes.push_back(axis);
    }
    const std::vector<std::vector<size_t>> points = GridPoints(axes);
    std::vector<std::string> texts(points.size());
    for (size_t p = 0; p < points.size(); ++p) {
        std::string why;
        if (!SetAxisLines(base, axes, points[p], texts[p], why))
            Fatal(2, "# Error: %s: %s", options.File.c_str(), why.c_str());
    }
    const std::string program = ExecutablePath(argv0);
    uint64_t sum = 0;
    if (!FileChecksum(program, sum))
        Fatal(ExitCode::kCannotOpen, "# Error: sweep: cannot read the program %s", program.c_str());
    char stamp[80];
    std::snprintf(stamp, sizeof(stamp), "zorbex %s %016llx", ZORBEX_VERSION,
                  (unsigned long long)sum);
    // Each run takes the sweep's run options; without a number of workers, every processor.
    std::vector<std::string> args = options.RunOptions;
    if (options.LocalWorkers == 0) {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        args.insert(args.begin(), {"-j", std::to_string(cores > 0 ? cores : 1)});
    }
    args.push_back("--");
    args.push_back(kPointFile);

    const std::string folder = options.Folder.empty() ? SweepFolder(options.File) : options.Folder;
    MakeFolder(folder);
    MakeFolder(folder + "/points");
    std::cout << "# Sweep of " << options.File << ": " << points.size() << " point"
              << (points.size() > 1 ? "s" : "") << " into " << folder << "/" << std::endl;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<SweepPoint> table(points.size());
    for (size_t p = 0; p < points.size(); ++p) {
        SweepPoint& point = table[p];
        point.Number = int(p + 1);
        for (size_t a = 0; a < axes.size(); ++a)
            point.Settings.push_back(axes[a].Values[points[p][a]]);
        point.Name = PointName(axes, points[p]);
        point.Key = PointKey(texts[p], options.RunOptions, stamp);
        point.Folder = "points/" + point.Key + "/" + kPointResults;
    }
    // Each point runs on every worker; the next one starts as soon as its workers are free, so
    // that its start overlaps the reports of the one before (fits, plots) and no worker waits
    // between points. Its files are those of a run alone (numbered ions do not depend on the
    // timing).
    std::vector<Running> running;
    size_t next = 0, done = 0, cached = 0;
    bool ended = false; // a request to end the sweep was passed on to the runs
    while (next < points.size() || !running.empty()) {
        while (running.size() < kPointsAtOnce && next < points.size() && !InterruptRequested() &&
               std::none_of(running.begin(), running.end(), WorkersBusy)) {
            SweepPoint& point = table[next];
            const std::string dir = folder + "/points/" + point.Key;
            point.Cached = PointDone(dir, point.Key);
            if (point.Cached) {
                ++cached;
                ++done;
                SayProgress(done, points.size(), cached, point.Name + " from the cache", elapsed(),
                            false);
            } else {
                MakeFolder(dir);
                std::remove((dir + "/" + kDoneFile).c_str());
                WriteResultFile(dir + "/" + kPointFile, texts[next]);
                running.push_back(StartPoint(program, args, dir, next));
                SayProgress(done, points.size(), cached, point.Name + " running", elapsed(), false);
            }
            ++next;
        }
        if (running.empty()) break; // an interrupt before the next point started
        if (TerminationRequested() && !ended) {
            for (const Running& r : running) kill(r.Pid, SIGTERM);
            ended = true;
        }
        bool any = false;
        for (size_t k = 0; k < running.size(); ++k) {
            int code = 0;
            if (!PointEnded(running[k].Pid, code)) continue;
            any = true;
            const SweepPoint& point = table[running[k].Point];
            const std::string dir = folder + "/points/" + point.Key;
            if (running[k].Notice >= 0) close(running[k].Notice);
            running.erase(running.begin() + long(k));
            if (code != 0) {
                // The others stop too (their points stay to run again), then the sweep says
                // which point ended it.
                for (const Running& r : running) kill(r.Pid, SIGTERM);
                for (const Running& r : running)
                    while (waitpid(r.Pid, nullptr, 0) < 0 && errno == EINTR) {
                    }
                if (Decorated(std::cerr)) std::cerr << "\n";
                if (code == 128 + SIGINT || code == 128 + SIGTERM || InterruptRequested() ||
                    TerminationRequested())
                    Fatal(code,
                          "# Interrupted at point %d of %zu (%s): the points done are kept; the "
                          "same command resumes the sweep",
                          point.Number, points.size(), point.Name.c_str());
                Fatal(code,
                      "# Error: sweep point %d of %zu (%s) stopped with exit code %d: %s\n"
                      "# Its console: %s/run.log",
                      point.Number, points.size(), point.Name.c_str(), code,
                      WhyStopped(dir + "/run.log").c_str(), dir.c_str());
            }
            WriteResultFile(dir + "/" + kDoneFile, point.Key + "\n");
            ++done;
            SayProgress(done, points.size(), cached, point.Name + " done", elapsed(), false);
            break;
        }
        if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (InterruptRequested() && done < points.size())
        Fatal(128 + SIGINT,
              "# Interrupted after %zu of %zu points: the points done are kept; the same "
              "command resumes the sweep",
              done, points.size());
    SayProgress(points.size(), points.size(), cached, "finished", elapsed(), true);
    ReadPointTables(folder, table);
    WriteSweepTables(folder, options.File, axes, table);
    PrintSweepTable(std::cout, folder, axes, table);
    return 0;
}
