#include "run/entry.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <pvm3.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/initialize.h"
#include "input/keywords.h"
#include "run/blocks.h"
#include "run/check.h"
#include "run/local_run.h"
#include "run/master.h"
#include "run/options.h"
#include "run/pvm_daemon.h"
#include "run/pvm_files.h"
#include "run/report_command.h"
#include "run/results.h"
#include "run/simulation.h"
#include "run/slave.h"
#include "run/stop_signals.h"
#include "run/sweep.h"
#include "run/transport.h"
#include "stats/plots.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/atomic_file.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/warning.h"

namespace {

void AppendTotalTime(std::time_t start, const char* parameterFile, const std::string& stopped) {
    std::ostringstream line;
    line << " Elapsed time : " << std::difftime(std::time(nullptr), start) << " sec.\t\t"
         << parameterFile;
    if (!stopped.empty()) line << " (interrupted: " << stopped << ")";
    line << "\n";
    AppendResultLine("Total_time", line.str());
}
} // namespace

void WriteBanner(std::ostream& os) {
    os << Style::ClearScreen << "\n";
    os << Style::Bold << Style::Blue << "[ZBX] " << Style::Reset << Style::Blue
       << "Zorbex (PVM Parallel version)" << Style::Red << " (Version 2003.10.13)" << Style::Bold
       << " DAMAGE3D" << Style::Reset << "\n";
    os << Style::Blue << "Developed by the Zorbex team\n";
    os << Style::Red
       << "Monte Carlo ion implantation into crystalline, polycrystalline and amorphous targets\n";
    os << Style::Reset << "\n";
}

void ShowHistograms(Simulation& sim) {
    int i = 0;
    for (const SimulationBlock& block : sim.Simulations) {
        ++i;
        CopyBlockValues(sim.Block, block, i - 1); // without the rest of a block's start
        char name[300];
        std::snprintf(name, sizeof(name), "%s%02d", sim.Run.HSTFile, i);
        PlotPipe& window = sim.Output.Windows.Histogram;
        window = StartGnuplot("550x600+0+0", std::string("HISTOGRAM: ") + name);
        ShowFinalState1D(sim.Output.Directory, window, sim.Block.Projectiles, name, sim.Run.GPInit,
                         sim.Run.GPPlot, 1);
        std::cout << "Implant " << i << ". Press enter\n" << std::flush;
        std::cin.get();
        ClosePlot(sim.Output.Windows.Histogram);
    }
}

namespace {
void WriteUsage(std::ostream& os) {
    os << "Usage:\n"
          "  zorbex FILE            run the parameter file FILE: a master that starts its slaves\n"
          "                         over PVM on the hosts of the file \"load\" (lines \"HOST N\",\n"
          "                         \".\" for this host)\n"
          "  zorbex -j N FILE       run FILE with N slave processes on this host (no PVM daemon,\n"
          "                         no \"load\" file), the ions numbered as with --independent\n"
          "  mpirun -np N+1 zorbex FILE\n"
          "                         run FILE under MPI: the master on rank 0, N slaves (a build\n"
          "                         with MPI; srun likewise)\n"
          "  zorbex [-j N] --ordered FILE, zorbex -j N --arrival-order FILE\n"
          "                         serve the slaves in a fixed rotation (the same files at every\n"
          "                         run with the same number of slaves; -j 1 as one PVM slave) or\n"
          "                         as their results come (the default of PVM and MPI)\n"
          "  zorbex --independent FILE, zorbex --window W FILE\n"
          "                         the same files whatever the number of slaves (and transport):\n"
          "                         each ion on random streams of its own, seeing the damage and\n"
          "                         splitting depths of the ions at least W numbers before it\n"
          "                         (--independent: each block's W = 1 + 1 % of its ions, at most\n"
          "                         64, as -j does by default; --window: 1 to 100000); numbers\n"
          "                         of their own, not those of the other modes\n"
          "  zorbex --full-exchange [-j N] FILE\n"
          "                         the same, with every damage grid sent whole in every message\n"
          "                         (the original message layout; same results, more bytes)\n"
          "  zorbex FILE 1          show the stored depth profiles of each block of FILE\n"
          "  zorbex sweep FILE --set \"KEY=V1,V2,... [UNIT]\" [--set ...] [-j N] [--out DIR]\n"
          "                         a run of FILE for every point of the grid of the axes (the\n"
          "                         line of FILE that starts with KEY set to each value), into\n"
          "                         DIR (default S<FILE's name>): the table sweep.csv and\n"
          "                         sweep.json; points already run are taken from there\n"
          "  zorbex report DIR...   the report of finished runs again, from their result folders\n"
          "  zorbex report --csv OUT DIR...\n"
          "                         the rows of their Summary.csv in one table OUT\n"
          "  zorbex --check FILE    read and check FILE, say what it would simulate and estimate\n"
          "                         the run time; writes nothing, computes no table\n"
          "  zorbex --stall-limit S [...] FILE\n"
          "                         end a slave that owes a result and has sent nothing for S\n"
          "                         seconds (a local one: nor used the processor); default 300\n"
          "  zorbex --lenient [...] FILE\n"
          "                         a word resembling a keyword and followed by a value (Energy\n"
          "                         5000) is a warning and its value skipped, not an error\n"
          "  zorbex --help, -h      this text\n"
          "  zorbex --version, -V   the version\n"
          "Options come before FILE: -j N is also --jobs N (or --jobs=N), --window=W and\n"
          "--stall-limit=S are --window W and --stall-limit S; -- ends them (FILE may then\n"
          "start with -).\n"
          "\n"
          "Results go to the directory D<FILE's name> in the current directory; the file\n"
          "\"Total_time\" of the current directory gets one line per run. Environment:\n"
          "  EDTDIR        folder of the 3-D density tables, and of radial densities\n"
          "                N01.den ... of your own (unset: ~/.cache/zorbex/edt/; the shipped\n"
          "                radial densities are found without it)\n"
          "  TABLES3DDIR   folder of the nuclear and electronic stopping tables (unset:\n"
          "                ~/.cache/zorbex/tables/)\n"
          "  PVM_ALLOW_ROOT  PVM refuses to run as root without it\n"
          "Exit status 0 means the run is whole; the README lists the other codes.\n";
}
} // namespace

namespace {
// Under mpirun or srun: rank 0 goes on as the master of `mpiSlaves` (returns -1), the others
// serve it and end (returns their status); a zorbex without MPI, or a job of one process: 2.
int StartMpi(int& argc, char**& argv, int& mpiSlaves) {
    if (!MpiBuilt()) {
        std::cerr << "# Error: this zorbex was built without MPI (install libopenmpi-dev and "
                     "build again), but mpirun or srun started it\n";
        return 2;
    }
    int rank = 0, size = 1;
    MpiStart(&argc, &argv, rank, size);
    if (size < 2) {
        std::cerr << "# Error: an MPI run needs a master and at least one slave: "
                     "mpirun -np N+1 zorbex FILE\n";
        MpiEnd();
        return 2;
    }
    if (rank > 0) {
        RunMpiSlave();
        MpiEnd();
        return 0;
    }
    mpiSlaves = size - 1;
    // mpirun hands rank 0 a terminal of its own whatever its output goes to: plain text.
    OverrideDecoration(0);
    return -1;
}

// Whether this process is a PVM slave (a daemon started it for a master): it then serves the
// master and the caller ends.
bool ServedAsPvmSlave(Simulation& sim, bool pvmRun) {
    // A process started by a master has a parent task. Without a daemon there is no parent:
    // this is a master, which starts a daemon when it needs slaves.
    // PVM refuses root without PVM_ALLOW_ROOT (and ends the process): such a process was not
    // started by a daemon, so it is a master, and it reports the setting when it needs slaves.
    // Without a daemon there is no parent either (asking would only print PVM's complaints).
    const bool pvmUsable = pvmRun && (geteuid() != 0 || std::getenv("PVM_ALLOW_ROOT") != nullptr);
    if (pvmUsable) RemoveStalePvmFiles();
    if (pvmRun) pvm_setopt(PvmAutoErr, 0);
    // A daemon that does not answer (stopped, hung) would hang the first PVM call for good.
    // (A task the daemon has just started, PVMEPID set, is not asked: the daemon answers, and
    // a probe with the task's identity would be taken for the task.)
    constexpr int kDaemonWait = 15; // s
    if (pvmUsable && !std::getenv("PVMEPID") && !DaemonAnswers(kDaemonWait))
        Fatal(ExitCode::kNoSlaves,
              "# Error: the PVM daemon of this user (%s) does not answer within %d s: it is "
              "stopped or hung; end it (kill its process, or 'halt' in the pvm console) and run "
              "again",
              PvmDaemonFile().c_str(), kDaemonWait);
    const int parent = pvmUsable && PvmDaemonRunning() ? pvm_parent() : PvmNoParent;
    if (parent >= 0) {
        if (const char* dir = std::getenv("ZORBEX_DIRECTORY")) {
            if (chdir(dir) != 0) { /* another host: stay in the daemon's directory */
            }
        }
        RunPvmSlave(sim, parent);
        return true;
    }
    if (parent != PvmNoParent && parent != PvmSysErr)
        Fatal(ExitCode::kNoSlaves, "# Error: PVM: %s", PvmErrorText(parent));
    return false;
}

// The master of a run of argv[1] (or the viewer of its stored profiles): reads the file, serves
// the slaves block by block, writes the results. Returns the exit status.
int RunAsMaster(Simulation& sim, int argc, char** argv, const Options& options, int localWorkers,
                int mpiSlaves, std::time_t start) {
    // The master stops its slaves and its daemon on the way out, also when it is told to end.
    WatchTermination();
    WriteBanner(std::cout);
    SetDefaults(sim);
    const ParameterSet set = ParametersOf(sim);
    // The viewer reads the stored profiles: it writes nothing (a run may be writing them).
    const bool viewer = options.Asked == Role::Viewer;
    LoadParameters(set, argc, argv, !viewer, options.Lenient);
    if (viewer) {
        ShowHistograms(sim);
        ResetRun(sim);
        return 0;
    }
    std::string why;
    if (!FolderWritable(".", why))
        Fatal(ExitCode::kCannotWrite,
              "# Error: the current directory cannot be written (%s): Total_time goes there",
              why.c_str());
    // Every layer needs basis sites to be built: said now, before any table is computed.
    int layer = 1;
    for (auto node = sim.Model.Layers.begin(); node != sim.Model.Layers.end(); ++node, ++layer)
        ValidateLayer(*node, layer, int(sim.Model.Atoms.size()), true);
    SlaveLaunch launch;
    launch.LocalCount = localWorkers;
    launch.MpiCount = mpiSlaves;
    launch.CompactExchange = options.CompactExchange;
    launch.Ordered = options.Serving == Service::Ordered;
    launch.StallLimit = options.StallLimit;
    // -j alone: numbered ions, each block's window from its size (fast, and the same files
    // whatever the number of workers).
    launch.Window =
        options.Serving == Service::Default && localWorkers > 0 ? kWindowByBlock : options.Window;
    if (localWorkers == 0 && mpiSlaves == 0) launch.Hosts = ReadLoadFile("load");
    InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, argv[1], 0, 1);
    // A signal while the input was read (bounded: a parameter file holds at most 1 MiB) acts
    // now, before any slave starts.
    if (TerminationRequested()) Fatal(128 + SIGTERM, "# Terminated before the run started");
    if (InterruptRequested()) Fatal(128 + SIGINT, "# Interrupted before the run started");
    const std::string stopped = RunMaster(sim, argv, launch);
    JoinSplitting(sim);
    PrintFinalReport(sim.Output);
    AppendTotalTime(start, argv[1], stopped);
    if (const int warnings = WarningCount())
        std::cerr << "# " << warnings << " warning" << (warnings > 1 ? "s" : "")
                  << " about the input: see the start of the run" << std::endl;
    ClosePlot(sim.Output.Windows.Histogram);
    ClosePlot(sim.Output.Windows.Splitting);
    ResetRun(sim);
    if (mpiSlaves > 0) MpiEnd();
    if (!stopped.empty()) {
        // The files hold the ions accounted; the run is not whole.
        std::cerr << "# Interrupted: " << stopped << std::endl;
        return 128 + SIGINT;
    }
    return 0;
}
} // namespace

int ZorbexMain(int argc, char** argv) {
    Simulation& sim = TheSimulation();
    Options options;
    if (const int status = ParseOptions(argc, argv, options)) return status;
    switch (options.Asked) {
    case Role::LocalSlave: {
        // A slave that a master of `-j N` started on this host, connected by the socket it names.
        Link link;
        if (!ConnectToMaster(link, options.Socket.c_str())) {
            std::cerr << "# Error: " << kLocalSlaveOption
                      << " is for the processes a master starts (zorbex -j N FILE)\n";
            return 2;
        }
        RunSlave(sim, link, 0);
        return 0;
    }
    case Role::Help:
        WriteUsage(std::cout);
        return 0;
    case Role::Version:
        std::cout << "zorbex " << ZORBEX_VERSION << "\n";
        return 0;
    case Role::Check:
        return CheckParameterFile(sim, options.File.c_str(), options.Lenient);
    case Role::Sweep:
        return RunSweep(options, argv[0]);
    case Role::Report:
        return RunReportCommand(options);
    case Role::Run:
    case Role::Viewer:
        break;
    }
    // The program's name, then the file and what follows it.
    std::vector<char*> kept = {argv[0]};
    for (int i = options.FileIndex; i < argc; ++i) kept.push_back(argv[i]);
    kept.push_back(nullptr);
    argc = int(kept.size()) - 1;
    argv = kept.data();
    int localWorkers = options.LocalWorkers, mpiSlaves = 0;
    if (MpiLaunched()) {
        if (const int status = StartMpi(argc, argv, mpiSlaves); status >= 0) return status;
        localWorkers = 0;
    }
    const std::time_t start = std::time(nullptr);
    WatchInterrupt();
    if (ServedAsPvmSlave(sim, localWorkers == 0 && mpiSlaves == 0)) return 0;
    return RunAsMaster(sim, argc, argv, options, localWorkers, mpiSlaves, start);
}
