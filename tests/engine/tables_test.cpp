#include "engine/tables.h"

#include <gtest/gtest.h>

namespace {
LayerBlock LayerOf(int kind, std::vector<std::array<double, 3>> sites) {
    LayerBlock l;
    l.Amorphous = kind;
    for (const auto& s : sites) { // species A, species B, fraction of A
        BasisSite b;
        b.SpeciesA = int(s[0]);
        b.SpeciesB = int(s[1]);
        b.FractionA = s[2];
        l.Basis.push_back(b);
    }
    return l;
}
} // namespace

// Which layers are a random medium: with Compounds (the default) the amorphous layers of more
// than one element (by atomic number, a share that never holds its species not counted), and
// only in the calibrated model; On every amorphous layer; Off none; a crystal never.
TEST(RandomMediumChoice, CompoundsAreAmorphousLayersOfMoreThanOneElement) {
    TargetModel model;
    model.Atoms = {Atom("Si", 28.086, 14, 519.0), Atom("O", 15.999, 8, 519.0),
                   Atom("Si", 29.974, 14, 519.0)};
    model.Layers = {
        LayerOf(kAmorphousLayer, {{1, 1, 1.0}}),              // 1: a-Si
        LayerOf(kAmorphousLayer, {{1, 1, 1.0}, {2, 2, 1.0}}), // 2: SiO2
        LayerOf(kAmorphousLayer, {{1, 3, 0.5}}),              // 3: two isotopes of one element
        LayerOf(kCrystalline, {{1, 1, 1.0}, {2, 2, 1.0}}),    // 4: a crystal of two elements
        LayerOf(kAmorphousLayer, {{1, 0, 0.5}}),              // 5: Si and empty sites
        LayerOf(kAmorphousLayer, {{1, 2, 1.0}}),              // 6: O never held
        LayerOf(kPolycrystalline, {{1, 2, 0.5}}),             // 7: a polycrystal
    };
    const struct {
        int choice, calibration;
        const char* layers;
    } cases[] = {
        {kMediumForCompounds, 1, "layer 2"},
        {kMediumForCompounds, 0, "none"},
        {kMediumAlways, 1, "layers 1, 2, 3, 5, 6"},
        {kMediumAlways, 0, "layers 1, 2, 3, 5, 6"},
        {kMediumNever, 1, "none"},
    };
    for (const auto& c : cases) {
        RunParameters run;
        run.RandomMedium = c.choice;
        run.Calibration = c.calibration;
        EXPECT_EQ(c.layers, RandomMediumLayers(run, model)) << c.choice << " " << c.calibration;
        EXPECT_FALSE(IsRandomMedium(run, model, 7)); // beyond the stack
        EXPECT_FALSE(IsRandomMedium(run, model, -1));
    }
    EXPECT_EQ(kMediumForCompounds, RunParameters().RandomMedium);
}
