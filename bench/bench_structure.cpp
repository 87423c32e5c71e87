// Target structure figures: creation of the Si density table, and the partner search.
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "density/edt3d.h"
#include "structure/atom.h"
#include "structure/crystal.h"
#include "structure/layers.h"
#include "structure/target_model.h"
#include "structure/thermal.h"
#include "support/frame.h"

// Assembles a one-layer silicon target in memory, times BuildLayers on it, then times 200000
// partner searches in the crystal it leaves at the front of the model. The radial density file and
// EDTDIR are put in place before the build, and the thermal table made for it also serves the
// searches.
int main() {
    namespace fs = std::filesystem;
    bench::ScratchDirectory scratch;
    const fs::path dir = scratch.path;
    fs::copy_file(fs::path(ZORBEX_SOURCE_DIR) / "data/radial/N14.den", dir / "N14.den");
    std::string edtdir = dir.string() + "/";
    setenv("EDTDIR", edtdir.c_str(), 1);
    scratch.QuietMessages(); // the builder's progress lines

    auto model = std::make_unique<TargetModel>();
    model->Axes = MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0);
    model->Atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    auto thermal = std::make_unique<ThermalTable>();
    MakeThermalTables(*thermal, model->Atoms, 300.0);
    LayerBlock layer;
    BasisSite site;
    // Species numbers start at 1, so both refer to the single atom added above.
    site.SpeciesA = site.SpeciesB = 1;
    site.Type = FACE_CENTERED;
    layer.Basis.push_back(site);
    // push_back stored a copy, so the same object can be changed and added again. Two face-centred
    // sets a quarter of a cell apart along each axis form silicon's diamond lattice.
    site.R = Vector(0.25, 0.25, 0.25);
    layer.Basis.push_back(site);
    model->Layers.push_back(layer);
    LayerParameterBlock& block = model->Extent;
    block.BuildFactor = 1.5;
    block.GhiLimit = 0.1 + 1.0862e-05;
    auto start = std::chrono::steady_clock::now();
    BuildLayers(*model, "", 1, 0);
    std::printf("create_iads_si_seconds: %.2f s\n", bench::Seconds(start));

    Crystal& si = model->Crystals.front();
    RandomGenerator g;
    // Fixed arguments start the generator alike in each run.
    Init(g, 1, 2);
    LibraryRandState signs;
    auto search = std::make_unique<PartnerSearch>();
    Particle ion;
    ion.Dir = Normalized(Vector(1, 0.3, 0.2));
    const int calls = 200000;
    long found = 0;
    start = std::chrono::steady_clock::now();
    for (int n = 0; n < calls; ++n) {
        ion.R = Vector(0.01 * (n % 100), 0.3, -0.2);
        // Set again on each pass because the ion is reused; the value equals the GhiLimit given to
        // the build.
        ion.Ghi = 0.1 + 1.0862e-05;
        found += si.FindPartners(*search, ion, g, signs, *thermal, model->Axes, -1e10, 1e10);
        // Emptied so that candidates do not carry over into the next search; the timing includes
        // this.
        search->Candidates.clear();
    }
    std::printf("find_partners_si: %.0f ns/call\n", bench::Seconds(start) / calls * 1e9);
    std::printf("find_partners_si_environment: %d sites\n", int(si.Sites.size()));
    if (found < 0) std::printf("%ld\n", found);
    return 0;
}
