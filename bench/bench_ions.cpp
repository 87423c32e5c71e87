// Ions per second per core for the cases an engineer runs, in one process (no slaves, tables
// already cached, only the projectile followed): B and As at 10 and 100 keV and BF2 at 20 keV,
// into amorphous Si (a crystal turned at random at every step, and as a random medium) and into
// (100) Si at 7° tilt, 22° twist. Each case also gives its steps per ion, a fingerprint of the
// trajectories (a change of the physics moves it).
//   bench_ions [SCALE [NAME...]]   SCALE multiplies every case's number of ions (default 1);
//                                  NAMEs pick the cases whose names contain one of them
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/trajectory.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run/local_run.h"

namespace {
struct Case {
    const char* name;
    const char* ion;
    const char* energy;
    bool crystal;
    int ions; // about two seconds each on one core (the random medium: more)
    bool randomMedium = false;
};
constexpr Case kCases[] = {
    {"amorphous_B_10keV", "B", "10 keV", false, 800},
    {"amorphous_B_100keV", "B", "100 keV", false, 150},
    {"amorphous_As_10keV", "As", "10 keV", false, 4000},
    {"amorphous_As_100keV", "As", "100 keV", false, 800},
    {"amorphous_BF2_20keV", "BF2", "20 keV", false, 600},
    {"random_B_10keV", "B", "10 keV", false, 4000, true},
    {"random_B_100keV", "B", "100 keV", false, 800, true},
    {"random_As_10keV", "As", "10 keV", false, 20000, true},
    {"random_As_100keV", "As", "100 keV", false, 4000, true},
    {"random_BF2_20keV", "BF2", "20 keV", false, 3000, true},
    {"crystal_B_10keV", "B", "10 keV", true, 800},
    {"crystal_B_100keV", "B", "100 keV", true, 150},
    {"crystal_As_10keV", "As", "10 keV", true, 4000},
    {"crystal_As_100keV", "As", "100 keV", true, 800},
    {"crystal_BF2_20keV", "BF2", "20 keV", true, 600},
};

void Measure(const Case& c, int ions, const bench::ScratchDirectory& scratch) {
    const std::string file = std::string("bench_") + c.name + ".in";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f,
                 "Ion %s\nEnergy %s\nTilt %s\nTwist %s\nDose 1e13\nNumberOfImplants %d\n"
                 "REThreshold 1000000\nSubstrate %s\nRandomMedium %s\n",
                 c.ion, c.energy, c.crystal ? "7" : "0", c.crystal ? "22" : "0", ions,
                 c.crystal ? "Si 100" : "a-Si", c.randomMedium ? "On" : "Off");
    std::fclose(f);
    Simulation& sim = TheSimulation();
    scratch.QuietMessages(); // table messages
    SetUpLocalRun(sim, file.c_str());
    bench::QuietOutput quiet;
    quiet.Start();
    BeginSimulationBlock(sim, sim.Simulations.front(), 0);
    const Transport transport = TransportOf(sim);
    for (int n = 0; n < std::max(5, ions / 20); ++n) { // warm-up
        SimulateIon(transport);
        RecordIon(sim);
    }
    const unsigned long long steps0 = sim.Tally.Engine.Steps;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < ions; ++n) {
        SimulateIon(transport);
        RecordIon(sim);
    }
    const double t = bench::Seconds(start);
    quiet.End();
    std::printf("ions_per_second_%s: %.1f ions/s\n", c.name, ions / t);
    std::printf("steps_per_ion_%s: %.4f steps\n", c.name,
                double(sim.Tally.Engine.Steps - steps0) / ions);
    std::fflush(stdout);
    ResetRun(sim);
}
} // namespace

int main(int argc, char** argv) {
    const double scale = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 1.0;
    bench::ScratchDirectory scratch;
    scratch.UseTables();
    for (const Case& c : kCases) {
        bool picked = argc <= 2;
        for (int a = 2; a < argc; ++a) picked = picked || std::strstr(c.name, argv[a]) != nullptr;
        if (picked) Measure(c, std::max(5, int(c.ions * scale)), scratch);
    }
    std::filesystem::current_path("/");
    return 0;
}
