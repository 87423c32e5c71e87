// How many slaves one master can feed: the ion messages of one slave (B 10 keV into <100> Si at
// 7°, the compact exchange) are recorded, then replayed by 32 simulated slaves over local
// sockets into the master's own receive, account and reply loop. Prints the master's ions per
// second and processor time per ion, a slave's ions per second (while recording) and the number
// of such slaves the master keeps busy.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "damage/damage.h"
#include "engine/trajectory.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run/local_run.h"
#include "run/master.h"
#include "run/protocol.h"

namespace {
constexpr int kSlaves = 32;
constexpr int kRecorded = 300;  // ions recorded, replayed in turn by every slave
constexpr int kReplayed = 4000; // ions the master accounts

struct RecordedIon {
    Message Parts[4];
};

double ProcessorSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A simulated slave: sends a recorded ion, waits for the two replies, and so on until the
// master closes its socket.
[[noreturn]] void ReplaySlave(int socket, int id, const std::vector<RecordedIon>& ions) {
    Link link;
    link.Kind = LinkKind::Local;
    LocalPeer master;
    master.Socket = socket;
    link.Peers.push_back(std::move(master));
    Message reply;
    for (size_t n = size_t(id) * 7;; ++n) {
        const RecordedIon& ion = ions[n % ions.size()];
        HoldSends(link); // as a slave sends them: one write
        for (int k = 0; k < 4; ++k) Send(link, 0, kIonMessageTags[k], ion.Parts[k]);
        if (!FlushSends(link, 0)) _exit(0);
        if (!Receive(link, 0, kTagHistogramState, reply) ||
            !Receive(link, 0, kTagDamageState, reply))
            _exit(0);
    }
}
} // namespace

int main() {
    bench::ScratchDirectory scratch;
    if (chdir(scratch.path.c_str()) != 0) return 1;
    const char* file = "replay.in";
    FILE* f = std::fopen(file, "w");
    std::fprintf(f, "Atom B 5 11.0 519.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 10000 "
                    "Tha 7 Phi 30 NumberOfImplants 1000000 Dose 1e13 "
                    "LatticeParameter 5.431 5.431 5.431 XTal 2 6 0 0 0 15 "
                    "XTal 2 6 0.25 0.25 0.25 15 REThreshold 1000000");
    std::fclose(f);
    scratch.QuietMessages();  // table messages
    bench::QuietOutput quiet; // the ion tables
    quiet.Start();

    // The recording: one slave's messages, ion by ion.
    auto slave = std::make_unique<Simulation>();
    SetUpLocalRun(*slave, file);
    BeginSimulationBlock(*slave, slave->Simulations.front(), 0);
    const Transport transport = TransportOf(*slave);
    std::vector<RecordedIon> recorded(kRecorded);
    // The recorded ions' damage grids all binned alike, deep enough for every ion, as in a
    // run's steady state (where a slave bins as the map; a master re-bins an ion binned more
    // finely than its map).
    for (int n = 0; n < kRecorded; ++n) {
        SimulateIon(transport);
        PackIonMessages(*slave, true, recorded[0].Parts);
    }
    Damage& damage = slave->Tally.DamageMap;
    damage.Accumulated.Rebin(0.0f, 2 * damage.Survival.Upper);
    damage.StartIon();
    auto start = std::chrono::steady_clock::now();
    for (RecordedIon& ion : recorded) {
        SimulateIon(transport);
        PackIonMessages(*slave, true, ion.Parts);
    }
    const double slaveRate = kRecorded / bench::Seconds(start);

    // The slaves, each on a socket pair.
    Link link;
    link.Kind = LinkKind::Local;
    SlaveTable table;
    for (int id = 1; id <= kSlaves; ++id) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(pair[0]);
            ReplaySlave(pair[1], id, recorded);
        }
        close(pair[1]);
        LocalPeer peer;
        peer.Id = id;
        peer.Socket = pair[0];
        peer.Process = child;
        link.Peers.push_back(std::move(peer));
        table.tids.push_back(id);
    }

    // The master, as in a run of -j 32.
    auto master = std::make_unique<Simulation>();
    SetUpLocalRun(*master, file);
    BeginSimulationBlock(*master, master->Simulations.front(), 0, false);
    Exchange exchange;
    Message result;
    int accounted = 0;
    start = std::chrono::steady_clock::now();
    const double processor0 = ProcessorSeconds();
    while (accounted < kReplayed) {
        int tag = 0;
        const int sender = ReceiveAny(link, table.tids, tag, result);
        if (sender <= 0 || tag != kTagIonResult) continue;
        if (!ReceiveIonResult(*master, link, sender, result, exchange)) return 1;
        RecordIon(*master);
        SendHistogramAndDamageState(*master, link, sender, exchange);
        ++accounted;
    }
    const double wall = bench::Seconds(start);
    const double processor = ProcessorSeconds() - processor0;
    for (int id : table.tids) StopPeer(link, id);

    quiet.End();
    const double masterRate = accounted / wall;
    std::printf("replay_master_ions_per_second: %.0f ions/s\n", masterRate);
    std::printf("replay_master_ms_per_ion: %.4f ms\n", 1e3 * processor / accounted);
    std::printf("replay_slave_ions_per_second: %.0f ions/s\n", slaveRate);
    std::printf("replay_slaves_one_master_feeds: %.1f slaves\n", masterRate / slaveRate);
    ResetRun(*master);
    ResetRun(*slave);
    return 0;
}
