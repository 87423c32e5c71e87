// Interaction figures: generating one pair table, a table lookup, a one-partner collision.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "interaction/collision.h"
#include "structure/atom.h"

// Generates the table of one species pair, then reads it in two loops of two million calls, first
// as bare lookups and then as whole collisions. HoldTables runs before any table work because it
// sets the table folder and diverts the progress lines.
int main() {
    bench::ScratchDirectory scratch;
    scratch.HoldTables();

    std::vector<Atom> atoms;
    atoms.push_back(Atom("B", 11.0, 5, 519.0));
    atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    auto tables = std::make_unique<TBL>();
    tables->SetSpecies(atoms);
    atoms.clear();
    auto start = std::chrono::steady_clock::now();
    tables->Generate(1, 2);
    std::printf("pair_table_generation: %.2f s\n", bench::Seconds(start));

    const int calls = 2000000;
    double sink = 0;
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        // The first value runs from 500 to 9990.5 and the second from 0 to 3.999; the pair repeats
        // every 4000 calls.
        TableLookup t = tables->Lookup(1, 2, 500.0 + (n % 1000) * 9.5, 0.001 * (n % 4000));
        sink += t.E2;
    }
    std::printf("table_lookup: %.1f ns/call\n", bench::Seconds(start) / calls * 1e9);

    Particle projectile, partner;
    projectile.Species = 1;
    projectile.Dir = Normalized(Vector(1, 0.2, 0.1));
    partner.Species = 2;
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        // The two particles are reused, so energy and positions are set again before each
        // collision.
        projectile.Energy = 500.0 + (n % 1000) * 9.5;
        projectile.R = NullVector;
        partner.R = Vector(1.5, 0.001 * (n % 2000), 0.3);
        double sMin = 1e10;
        CollideWithPartner(*tables, projectile, partner, sMin);
        sink += partner.Energy;
    }
    std::printf("collide_with_partner: %.1f ns/call\n", bench::Seconds(start) / calls * 1e9);
    // Testing sink uses the results, so the timed calls cannot be optimized away.
    if (sink == 42) std::printf("\n");
    return 0;
}
