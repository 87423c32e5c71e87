/*
 * Prepares the lookup tables that the ion loop reads and decides which amorphous layers are
 * treated as random media. PrepareBlockTables works in dependency order: pair and stopping tables
 * first, then a flight per layer and species, and last the random media, whose mean losses are
 * derived from those flights. IsRandomMedium is the single test behind both the media built here
 * and the layer list in the reports, so the two agree.
 */
#include "engine/tables.h"

#include <algorithm>
#include <vector>

namespace {
// The species (numbers) on the sites of every layer, each once, in the order met.
std::vector<int> LayerSpecies(const TargetModel& model) {
    std::vector<int> species;
    auto add = [&](int s) {
        // Species 0 marks an empty site, which has nothing to collide with and needs no table.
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

bool IsRandomMedium(const RunParameters& run, const TargetModel& model, int layer) {
    if (layer < 0 || size_t(layer) >= model.Layers.size()) return false;
    const LayerBlock& l = model.Layers[size_t(layer)];
    // On and Off are settled before Calibration is looked at, so On also works without the
    // calibrated model.
    if (l.Amorphous != kAmorphousLayer || run.RandomMedium == kMediumNever) return false;
    if (run.RandomMedium == kMediumAlways) return true;
    if (!run.Calibration) return false;
    std::vector<int> elements; // atomic numbers of the atoms on its sites
    for (const BasisSite& site : l.Basis)
        for (int s : {site.SpeciesA, site.FractionA < 1.0 ? site.SpeciesB : 0})
            if (s >= 1 && size_t(s) <= model.Atoms.size() &&
                std::find(elements.begin(), elements.end(), model.Atoms[size_t(s) - 1].Z) ==
                    elements.end())
                elements.push_back(model.Atoms[size_t(s) - 1].Z);
    // Elements are compared by atomic number, so two species with the same Z count as one and do
    // not make a compound.
    return elements.size() > 1;
}

const char* RandomMediumWord(int choice) {
    return choice == kMediumForCompounds ? "Compounds" : choice ? "On" : "Off";
}

std::string RandomMediumLayers(const RunParameters& run, const TargetModel& model) {
    std::string layers;
    int count = 0;
    for (size_t l = 0; l < model.Layers.size(); ++l)
        if (IsRandomMedium(run, model, int(l))) {
            // The first number gets a leading space and later ones a comma: layers 0 and 2 give "
            // 1, 3", hence "layers 1, 3".
            layers += (count++ ? ", " : " ") + std::to_string(l + 1);
        }
    if (count == 0) return "none";
    return (count == 1 ? "layer" : "layers") + layers;
}

void PrepareBlockTables(PhysicsTables& tables, const TargetModel& model, const BlockState& block,
                        const RunParameters& run) {
    const int levelOfSimulation = run.LevelOfSimulation;
    tables.NonLocal.Select(block.RS0);
    const std::vector<int> partners = LayerSpecies(model);
    std::vector<int> moving = DistinctProjectiles(block);
    // At level 1 SimulateIon drops the recoils, so only the projectiles need tables as moving
    // species.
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
    // Sized once, before the loop takes addresses of its elements: resizing it later would leave
    // the flights' Mean pointers dangling. The flights of the previous block, which pointed into
    // the old storage, were already replaced above.
    tables.MeanLosses.assign(size_t(layers), {});
    for (int layer = 0; layer < layers && size_t(layer) < model.Crystals.size(); ++layer) {
        if (!IsRandomMedium(run, model, layer)) continue;
        const Crystal& crystal = model.Crystals[size_t(layer)];
        tables.Media[size_t(layer)] =
            MakeRandomMedium(model.Layers[size_t(layer)], crystal, crystal.InteractionRadius);
        for (size_t s = 1; s <= model.Atoms.size() && s <= N_ATOMS; ++s) {
            FlightSetup& f = tables.Flights[size_t(layer)][s];
            if (f.Table == nullptr) continue;
            tables.MeanLosses[size_t(layer)][s] = MakeMeanLoss(f);
            // A set Mean makes Collide and IncrementPosition use MeanPathLoss instead of summing
            // over the near atoms.
            f.Mean = &tables.MeanLosses[size_t(layer)][s];
        }
    }
}
