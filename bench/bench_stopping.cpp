// Electronic stopping figures: table generation, and the per-step costs of the path loss and
// of the local loss.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "stopping/local.h"
#include "stopping/nonlocal.h"
#include "structure/crystal.h"

// Times two table builds, then three loops of 200000 calls that use the prepared objects: path
// loss with an empty atom list, path loss with five atoms, and local loss. The builds must precede
// the loops, and the density grid and flight setup are made between timed stretches.
int main() {
    bench::ScratchDirectory scratch;
    scratch.HoldTables();
    auto stp = std::make_unique<STP>();
    auto inel = std::make_unique<Inel>();
    const double rs0[MAXLAYER] = {1.85, 1.85, 1.85, 1.85, 1.85};
    stp->Select(rs0); // Our stopping, ZBL ionization
    auto start = std::chrono::steady_clock::now();
    stp->Prepare(5.0, 0);
    std::printf("nonlocal_table_generation: %.3f s\n", bench::Seconds(start));
    // Runs after the first figure is printed and before the clock restarts, so its cost falls in
    // neither table figure.
    stp->PrepareScreening(5, 14);
    start = std::chrono::steady_clock::now();
    inel->Prepare(5, 14);
    std::printf("local_table_generation: %.3f s\n", bench::Seconds(start));

    // A Si-like density grid of the size the system creates (112³), smoothly varying.
    EDT density;
    density.Allocate(5.431, 5.431, 5.431, 112, 112, 112);
    // LL makes the product 64-bit: the largest n, 1404927, times 7919 is about 1.1e10, too large
    // for a 32-bit int. The densities lie between 0.05 and 0.3497.
    for (int n = 0; n < 112 * 112 * 112; ++n)
        density.Data[n] = 0.05 + 0.3 * ((n * 7919LL) % 1000) / 1000.0;

    const int calls = 200000;
    double sink = 0;
    std::vector<Vector> nearAtoms;
    // Made once and shared by both path-loss loops, so the per-segment figures leave out its cost.
    const FlightSetup boron = stp->Flight(0, density, 5, 11);
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        Vector P(0.01 * (n % 500), 0.3, -0.2);
        sink += stp->PathLoss(boron, nearAtoms, P, Normalized(Vector(1, 0.1, 0.05)), 5000.0, 5000.0,
                              2.0, 0);
    }
    std::printf("path_loss_free_flight: %.0f ns/segment\n", bench::Seconds(start) / calls * 1e9);

    // Filled only now, because the loop above needs the list empty. The five atoms run from x 0.5
    // to 4.5 and from z 0 to -1.2.
    for (int k = 0; k < 5; ++k) nearAtoms.push_back(Vector(0.5 + k, 1.2, -0.3 * k));
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        Vector P(0.01 * (n % 500), 0.3, -0.2);
        sink += stp->PathLoss(boron, nearAtoms, P, UnitX, 5000.0, 4800.0, 2.0, 14);
    }
    std::printf("path_loss_collision: %.0f ns/segment\n", bench::Seconds(start) / calls * 1e9);

    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        Vector Q(1.0 + 0.001 * (n % 1000), 0.6, 0.0);
        // The legs are rebuilt on each pass, so the figure also includes filling them and one
        // normalization.
        CollisionLegs legs;
        legs.In = UnitX;
        legs.EStart = 5000.0;
        legs.EEnd = 4800.0;
        legs.L = 1.2;
        legs.QStart = legs.QEnd = Q;
        legs.PartnerOut = Vector(0.2, 0.1, 0);
        legs.Out = Normalized(Vector(1, -0.1, 0));
        sink += inel->LocalLoss({5, 11, 14}, legs);
    }
    std::printf("local_loss: %.0f ns/partner\n", bench::Seconds(start) / calls * 1e9);
    if (sink == 42) std::printf("\n");
    nearAtoms.clear();
    density.Release();
    return 0;
}
