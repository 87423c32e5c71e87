#include "engine/tables.h"

#include <algorithm>
#include <vector>

namespace {
// The species (numbers) on the sites of every layer, each once, in the order met.
std::vector<int> LayerSpecies(const TargetModel& model) {
    std::vector<int> species;
    auto add = [&](int s) {
        if (s != 0 && std::find(species.begin(), species.end(), s) == species.end())
            species.push_back(s);
    };
    for (const LayerBlock& layer : model.Layers)
        for (const BasisSite& site : layer.Basis) {
            add(site.SpeciesA);
            add(site.SpeciesB);
        }
    return species;
}
} // namespace

void PrepareBlockTables(PhysicsTables& tables, const TargetModel& model, const BlockState& block,
                        const RunParameters& run) {
    const int levelOfSimulation = run.LevelOfSimulation;
    tables.NonLocal.Select(block.RS0);
    const std::vector<int> partners = LayerSpecies(model);
    std::vector<int> moving = DistinctProjectiles(block);
    if (levelOfSimulation != 1)
        for (int s : partners)
            if (std::find(moving.begin(), moving.end(), s) == moving.end()) moving.push_back(s);
    const int layers = std::min(int(model.Layers.size()), kMaxLayers);
    const TBL& nuclear = tables.Nuclear;
    for (int a : moving) {
        for (int b : partners) tables.Nuclear.Prepare(a, b);
        for (int layer = 0; layer < layers; ++layer)
            tables.NonLocal.Prepare(double(nuclear.Z[a]), layer);
        for (int b : partners) {
            tables.Local.Prepare(nuclear.Z[a], nuclear.Z[b]);
            tables.NonLocal.PrepareScreening(nuclear.Z[a], nuclear.Z[b]);
        }
    }
    tables.Flights.assign(size_t(layers), {});
    for (int layer = 0; layer < layers && size_t(layer) < model.Crystals.size(); ++layer)
        for (size_t s = 1; s <= model.Atoms.size() && s <= N_ATOMS; ++s)
            tables.Flights[size_t(layer)][s] =
                tables.NonLocal.Flight(layer, model.Crystals[size_t(layer)].Density3D,
                                       model.Atoms[s - 1].Z, model.Atoms[s - 1].W);

    tables.Media.assign(size_t(layers), {});
    tables.MeanLosses.assign(size_t(layers), {});
    if (!run.RandomMedium) return;
    for (int layer = 0; layer < layers && size_t(layer) < model.Crystals.size(); ++layer) {
        if (model.Layers[size_t(layer)].Amorphous != kAmorphousLayer) continue;
        const Crystal& crystal = model.Crystals[size_t(layer)];
        tables.Media[size_t(layer)] =
            MakeRandomMedium(model.Layers[size_t(layer)], crystal, crystal.InteractionRadius);
        for (size_t s = 1; s <= model.Atoms.size() && s <= N_ATOMS; ++s) {
            FlightSetup& f = tables.Flights[size_t(layer)][s];
            if (f.Table == nullptr) continue;
            tables.MeanLosses[size_t(layer)][s] = MakeMeanLoss(f);
            f.Mean = &tables.MeanLosses[size_t(layer)][s];
        }
    }
}
