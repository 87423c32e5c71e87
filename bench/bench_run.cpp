// One process, no PVM: ions per second of B 10 keV into <100> Si at 7° and 0° tilt (only the
// projectile followed, no rare events, tables already cached), engine steps and collisions per
// second, heap allocations per ion in steady state, and the peak memory of the run.
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/trajectory.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run/local_run.h"

namespace {
unsigned long long allocations = 0;
}
void* operator new(size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

void Measure(const char* name, const char* tilt, int ions, const bench::ScratchDirectory& scratch) {
    namespace fs = std::filesystem;
    std::string file = std::string("bench_") + name + ".in";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f,
                 "Atom B 5 11.0 519.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 10000 %s "
                 "NumberOfImplants %d Dose 1e13 LatticeParameter 5.431 5.431 5.431 "
                 "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 REThreshold 1000000",
                 tilt, ions);
    std::fclose(f);
    Simulation& sim = TheSimulation();
    scratch.QuietMessages(); // table messages
    SetUpLocalRun(sim, file.c_str());
    bench::QuietOutput quiet; // the ion table to /dev/null, the figures to the console
    quiet.Start();
    BeginSimulationBlock(sim, sim.Simulations.front(), 0);
    const Transport transport = TransportOf(sim);
    // Warm-up: node pools filled.
    for (int n = 0; n < 100; ++n) {
        SimulateIon(transport);
        RecordIon(sim);
    }
    const unsigned long long steps0 = sim.Tally.Engine.Steps;
    const unsigned int collisions0 = sim.Tally.CollisionCount;
    unsigned long long simulationAllocations = 0, accountingAllocations = 0;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < ions; ++n) {
        unsigned long long a0 = allocations;
        SimulateIon(transport);
        unsigned long long a1 = allocations;
        RecordIon(sim);
        simulationAllocations += a1 - a0;
        accountingAllocations += allocations - a1;
    }
    const double t = bench::Seconds(start);
    const double perIon = double(simulationAllocations) / ions;
    std::cout.flush();
    quiet.End();
    std::printf("ions_per_second_%s: %.0f ions/s\n", name, ions / t);
    std::printf("steps_per_second_%s: %.0f steps/s\n", name, (sim.Tally.Engine.Steps - steps0) / t);
    // Also a fingerprint of the trajectories: a change of the physics, even in the last bit,
    // moves it.
    std::printf("steps_per_ion_%s: %.4f steps\n", name,
                double(sim.Tally.Engine.Steps - steps0) / ions);
    std::printf("collisions_per_second_%s: %.0f collisions/s\n", name,
                (sim.Tally.CollisionCount - collisions0) / t);
    std::printf("heap_allocations_simulation_%s: %.2f per ion\n", name, perIon);
    std::printf("heap_allocations_accounting_%s: %.2f per ion\n", name,
                double(accountingAllocations) / ions);
    std::fflush(stdout);
    ResetRun(sim);
}
} // namespace

int main(int argc, char** argv) {
    // Optional: the number of ions at 7° (500 at 0°, or the same when smaller).
    const int ions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    namespace fs = std::filesystem;
    bench::ScratchDirectory scratch;
    scratch.UseTables();
    Measure("tilt7", "Tha 7 Phi 30", ions, scratch);
    Measure("tilt0", "Tha 0 Phi 0", std::min(ions, 500), scratch);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_memory: %.1f MB\n", usage.ru_maxrss / 1024.0);
    fs::current_path("/");
    return 0;
}
