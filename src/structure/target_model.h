// The target model: the species, the layers as read, the crystal built for each layer and the
// wafer frame. Made at set-up; during the ion loop only the orientation of a crystal's sites
// changes (a random rotation for one step, undone after it).
#pragma once

#include "structure/atom.h"
#include "structure/crystal.h"
#include "structure/layers.h"
#include "support/frame.h"
#include <vector>

struct TargetModel {
    std::vector<Atom> Atoms;        // the species; a species is its 1-based position here
    std::vector<LayerBlock> Layers; // in file order
    std::vector<Crystal> Crystals;  // one per layer, in the same order, after set-up
    Frame Axes;                     // the wafer frame
    LayerParameterBlock Extent;     // the builder's parameters and the target's depth range

    TargetModel() = default;
    TargetModel(const TargetModel&) = delete;
    TargetModel& operator=(const TargetModel&) = delete;
    ~TargetModel() { Release(); }
    // Frees the crystals' density tables and empties the model.
    void Release();
};

// Builds one Crystal per layer into target.Crystals (the layers' EDTFile names completed), with
// its density table when `needTables`; with `verbose` the layers are described and pictured
// (Layer_NN.xyz in `pictureFolder`).
void BuildLayers(TargetModel& target, const char* pictureFolder, int needTables, int verbose);

// Layer `index` (0-based) and its crystal; null beyond the list.
LayerBlock* LayerAt(TargetModel& target, int index);
Crystal* CrystalAt(TargetModel& target, int index);
