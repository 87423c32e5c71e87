// Cost of the master's accounting: the depth histogram and the 21 × 21 lateral images of an
// ion, the damage update at the end of an ion, and a checkpoint over 10000 recorded ions.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "damage/damage.h"
#include "engine/tallies.h"
#include "stats/hist.h"
#include "stats/profiles.h"

// Drives one Tallies object with synthetic ions and prints three timings. The first loop fills
// histogram 1 and the lateral images, the second deposits into the damage map and folds it ion by
// ion, and the last stretch computes and saves the histogram that the first loop filled, so it has
// to come after it. Inputs come from the loop counter, so the work repeats from run to run.
int main() {
    namespace fs = std::filesystem;
    bench::ScratchDirectory scratch;
    const fs::path dir = scratch.path;
    const std::string folder = dir.string();
    auto tally = std::make_unique<Tallies>();
    Hist& hist = tally->Histograms[1];
    hist.Initialize(2, 3000.0, 1e14);
    Histogram3D& entry = tally->Histograms3D[1];
    Damage& damage = tally->DamageMap;
    const int ions = 10000;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < ions; ++n) {
        double depth = 300.0 + (n % 500);
        hist.Add(depth, 0.01, depth);
        // 13 and 11 share no factor, so the pair of lateral values repeats only after 143 ions.
        AppendLateralImages(entry, Vector(depth, 1.0, 2.0),
                            Vector(-1, 0.37 * (n % 13), 0.41 * (n % 11)), 0.01, depth * 1.3, 5.431,
                            5.431, 5.431, 5.431);
    }
    std::printf("record_histogram_and_images: %.0f ns/ion\n", bench::Seconds(start) / ions * 1e9);

    // An area of 100 gives lateral cells 10 wide and a half-width of 100.
    damage.BeginBlock(1e14, 100.0, 2, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, -1, "");
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < 2000; ++n) {
        for (int d = 0; d < 30; ++d) // a cascade's deposits around the track
            damage.Deposit(Vector(20.0 * d, (d % 5) - 2.0, (d % 3) - 1.0), 40.0, 'I', 0.01);
        // When the ion counter is a nonzero multiple of 100, EndIon also writes the binary map, so
        // the figure includes a share of that file output.
        damage.EndIon(0.3 * (n % 17), 0.2 * (n % 19), folder.c_str());
    }
    std::printf("damage_end_ion: %.0f ns/ion\n", bench::Seconds(start) / 2000 * 1e9);

    start = std::chrono::steady_clock::now();
    hist.Compute();
    hist.UpdateSplitDepths();
    SaveHisto(folder.c_str(), hist, 1, "Histo1D.", 1, ions, ions);
    SaveHistoR(folder.c_str(), hist, 1, "Histo1D.");
    std::printf("checkpoint_10000_ions: %.3f ms\n", bench::Seconds(start) * 1e3);
    entry.Ions.Clear();
    return 0;
}
