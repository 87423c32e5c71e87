#include "run/master.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>

#include "run/accounting.h"
#include "run/blocks.h"
#include "run/check.h"
#include "run/point_notice.h"
#include "run/progress.h"
#include "run/protocol.h"
#include "run/pvm_daemon.h"
#include "run/results.h"
#include "run/service.h"
#include "run/slave_watch.h"
#include "run/stop_signals.h"
#include "support/console.h"
#include "support/fatal.h"

namespace {
// The slaves of the block being run, for the way out.
SlaveTable* running = nullptr;
Link* runningLink = nullptr;
bool pvmRun = true;  // the slaves come through PVM (not -j, not MPI)
bool mpiRun = false; // the slaves are the other MPI ranks

// On every way out of a master that stops (an error of its own, of a slave, a signal): its
// slaves are killed and the daemon halted when no one else uses it.
void StopSlaves(int code, const char*) {
    if (running && runningLink) KillAll(*runningLink, *running);
    running = nullptr;
    runningLink = nullptr;
    if (pvmRun) LeavePvm();
    if (mpiRun) MpiAbort(code); // every rank ends with the master
}

// The processor time this process has used, s.
double ProcessorSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// MPI slaves outlive the block: each of `simulating` finishes the ion it is simulating, whose
// messages are taken and dropped, and every slave is told that the block is over.
void EndMpiBlock(Link& link, SlaveTable& table, const std::vector<int>& simulating) {
    Message dropped;
    for (int rank : table.tids) {
        if (std::find(simulating.begin(), simulating.end(), rank) != simulating.end())
            for (int tag : {kTagIonResult, kTagIonDamage, kTagIonDamage, kTagLateralRange})
                if (!Receive(link, rank, tag, dropped) && link.EndedBy == kTagSlaveError) {
                    int code = 0;
                    std::string text;
                    ReadSlaveError(dropped, code, text);
                    SaySlaveStopped(PeerName(link, rank), code, text);
                    Fatal(code, "# Error: the run stops: a slave failed at the end of a block");
                }
        Send(link, rank, kTagEndBlock, Message());
    }
}

// The slaves of one block: over PVM on the hosts of "load", forked on this host, or the other
// MPI ranks.
SlaveTable StartBlockSlaves(Link& link, const std::string& executable, char** argv,
                            const SlaveLaunch& launch) {
    if (launch.MpiCount > 0) {
        link.Kind = LinkKind::Mpi;
        SlaveTable table;
        for (int rank = 1; rank <= launch.MpiCount; ++rank) table.tids.push_back(rank);
        std::cout << "# Total slaves started : " << table.tids.size() << " (MPI ranks)"
                  << std::endl;
        return table;
    }
    if (launch.LocalCount == 0) {
        link.Kind = LinkKind::Pvm;
        return StartSlaves(executable.c_str(), argv + 1, launch.Hosts);
    }
    std::cout << "# Starting " << launch.LocalCount << " local processes" << std::flush;
    const int started = StartLocalSlaves(link, launch.LocalCount, executable.c_str());
    std::cout << (started > 0 ? Correct : Failed) << std::endl;
    SlaveTable table;
    for (const LocalPeer& peer : link.Peers) table.tids.push_back(peer.Id);
    std::cout << "# Total slaves started : " << table.tids.size() << std::endl;
    return table;
}

// The slaves compute the tables that are not cached yet before their first ion, in silence (what
// they print is kept for their errors): the wait, seconds to minutes on a first run, is said here.
void SayTablesToCompute(const Simulation& sim) {
    // A table that cannot be made ends the run now, not in every slave.
    CheckTablesCanBeMade(
        TablesToMake(sim, sim.Tables.NonLocal.StoppingModel, sim.Tables.NonLocal.IonizationModel));
    const std::vector<std::string> missing =
        MissingTables(sim, sim.Tables.NonLocal.StoppingModel, sim.Tables.NonLocal.IonizationModel);
    if (missing.empty()) return;
    const bool one = missing.size() == 1;
    std::cout << "# " << missing.size() << (one ? " table is" : " tables are")
              << " not cached yet: the slaves compute " << (one ? "it" : "them")
              << " before their first ion (seconds to minutes; later runs read "
              << (one ? "it" : "them") << ")\n";
    PrintTableList(std::cout, missing, "#   ");
    std::cout.flush();
}

// The exchange of a block with its slaves, each sent the parameters and its start (seeds drawn
// from the master's stream, the block, whether it is alone); the window W said when the ions are
// numbered.
Exchange StartSlaves(Simulation& sim, Link& link, const SlaveTable& slaves,
                     const SlaveLaunch& launch, const char* parameterFile, int window, int b) {
    Exchange exchange;
    exchange.Compact = launch.CompactExchange;
    sim.Output.Window = window;
    if (window > 0)
        std::cout << "# Ions numbered, window W = " << window
                  << ": the same files whatever the number of slaves" << std::endl;
    // One slave needs no reply to go on: it keeps the accounts its next ion depends on.
    exchange.Alone = exchange.Compact && window == 0 && slaves.tids.size() == 1;
    exchange.Group = IonGroup(window, int(slaves.tids.size()), TakesWorkAhead(link));
    for (int tid : slaves.tids) {
        int seed1 = int(30000.0 * Uniform(sim.Ion.Rng));
        int seed2 = int(30000.0 * Uniform(sim.Ion.Rng));
        SendParameters(link, tid, parameterFile, sim.ParameterText,
                       SlaveTerms{launch.CompactExchange, window, exchange.Group});
        SendStart(link, tid, seed1, seed2, b, exchange.Alone);
    }
    return exchange;
}

// What a block cost (Verbose On): bytes exchanged and the master's processor time per ion, the
// slaves' start and their rate after it.
void SayBlockCosts(const Simulation& sim, unsigned accounted, double masterSeconds,
                   double startSeconds, double restSeconds) {
    std::cout << "# Messages: " << double(sim.Output.BytesExchanged) / accounted
              << " bytes exchanged per ion" << std::endl;
    std::cout << "# Master: " << 1e3 * masterSeconds / accounted << " ms of processor time per ion"
              << std::endl;
    // The block's time includes starting its slaves (each reads its tables) and their
    // first ion; the rate after that is the one a longer block tends to.
    if (accounted > 1 && restSeconds > 0.0)
        std::cout << "# Slaves: first ion accounted after " << startSeconds << " s, then "
                  << (accounted - 1) / restSeconds << " ions/s" << std::endl;
}

// The slaves a run asks for (its workers, MPI ranks or the processes of "load").
int Workers(const SlaveLaunch& launch) {
    int workers = launch.LocalCount + launch.MpiCount;
    for (const HostEntry& host : launch.Hosts) workers += host.Count;
    return workers;
}

// How the slaves are served and over what, as Summary.json's "mode" says it.
std::string ServiceText(const SlaveLaunch& launch) {
    const std::string service =
        launch.Window == kWindowByBlock
            ? "ions numbered, each on the state of the ions W numbers before it, W = 1 + 1 % of "
              "the block's ions, at most " +
                  std::to_string(kDefaultWindow) + ": the same files for any number of slaves"
        : launch.Window > 0
            ? "ions numbered, each on the state of the ions " + std::to_string(launch.Window) +
                  " numbers before it: the same files for any number of slaves"
        : launch.Ordered ? "slaves served in a fixed rotation"
                         : "slaves served in arrival order";
    return service + (launch.MpiCount     ? " (MPI)"
                      : launch.LocalCount ? " (local processes)"
                                          : " (PVM)");
}

} // namespace

int BlockWindow(int window, int ions) {
    if (window != kWindowByBlock) return window;
    return std::min(kDefaultWindow, 1 + std::max(ions, 0) / 100);
}

std::string RunMaster(Simulation& sim, char** argv, const SlaveLaunch& launch) {
    const std::string executable = ExecutablePath(argv[0]);
    pvmRun = launch.LocalCount == 0 && launch.MpiCount == 0;
    mpiRun = launch.MpiCount > 0;
    SetFatalHook(StopSlaves);
    DescribeRun(sim, argv[1], Workers(launch), ServiceText(launch));
    SayTablesToCompute(sim);
    std::string stopped;
    int b = 0;
    for (const SimulationBlock& block : sim.Simulations) {
        BeginSimulationBlock(sim, block, b, false); // the slaves simulate
        Link link;
        link.Counted = &sim.Output.BytesExchanged;
        link.WaitLimit = launch.StallLimit;
        SlaveTable slaves = StartBlockSlaves(link, executable, argv, launch);
        link.NoWaitingToSend = TakesWorkAhead(link);
        running = &slaves;
        runningLink = &link;
        ProgressStart(b + 1, sim.Block.NumberOfImplants);
        const double blockProcessor = ProcessorSeconds();
        if (slaves.tids.empty())
            Fatal(ExitCode::kNoSlaves, "# Error: no slave of block %d could be started", b + 1);
        const int window = BlockWindow(launch.Window, sim.Block.NumberOfImplants);
        Exchange exchange = StartSlaves(sim, link, slaves, launch, argv[1], window, b);
        SlaveWatch watch;
        watch.StallLimit = launch.StallLimit;
        sim.Tally.DamageMap.Log = &exchange.Folded;
        sim.Tally.DamageMap.Listed = exchange.Compact ? &exchange.IonCells : nullptr;
        Schedule schedule = ScheduleFor(window, launch.Ordered);
        const std::vector<int> simulating =
            ServeBlock(sim, link, slaves, exchange, watch, schedule, b);
        sim.Tally.DamageMap.Log = nullptr;
        sim.Tally.DamageMap.Listed = nullptr;
        CheckSlavesAtBlockEnd(sim, link, slaves, watch, b);
        if (b + 1 == int(sim.Simulations.size())) TellWorkersFree(); // the reports follow
        sim.Output.SlavesLost = watch.Lost;
        sim.Output.RunSlavesLost += watch.Lost;
        ProgressEnd();
        ++b;
        const unsigned int accounted = sim.Tally.IonNumber - 1;
        const double masterSeconds = ProcessorSeconds() - blockProcessor;
        using Seconds = std::chrono::duration<double>;
        const auto served = std::chrono::steady_clock::now();
        const double startSeconds = Seconds(sim.Output.FirstIon - sim.Output.BlockStart).count();
        const double restSeconds = Seconds(served - sim.Output.FirstIon).count();
        EndSimulationBlock(sim, b);
        if (sim.Run.Verbose && accounted > 0)
            SayBlockCosts(sim, accounted, masterSeconds, startSeconds, restSeconds);
        sim.Output.BytesExchanged = 0;
        link.Counted = nullptr;
        if (mpiRun) EndMpiBlock(link, slaves, simulating);
        KillAll(link, slaves);
        running = nullptr;
        runningLink = nullptr;
        if (InterruptRequested()) {
            const int blocks = int(sim.Simulations.size());
            stopped = "block " + std::to_string(b) + " after " + std::to_string(accounted) +
                      " of " + std::to_string(sim.Block.NumberOfImplants) + " ions";
            if (b + 1 == blocks) stopped += ", block " + std::to_string(blocks) + " not run";
            if (b + 1 < blocks)
                stopped += ", blocks " + std::to_string(b + 1) + " to " + std::to_string(blocks) +
                           " not run";
            break;
        }
    }
    if (mpiRun) {
        Link ranks;
        ranks.Kind = LinkKind::Mpi;
        for (int rank = 1; rank <= launch.MpiCount; ++rank) Send(ranks, rank, kTagStop, Message());
    }
    SetFatalHook(nullptr);
    if (pvmRun) LeavePvm();
    return stopped;
}
