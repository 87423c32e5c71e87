/*
 * Empties the target model and looks up its layers and crystals by index.
 */
#include "structure/target_model.h"

void TargetModel::Release() {
    for (Crystal& c : Crystals) c.Density3D.Release();
    Crystals.clear();
    Layers.clear();
    Atoms.clear();
}

// The pointer goes into the vector, so Release or a reallocation of Layers invalidates it.
LayerBlock* LayerAt(TargetModel& target, int index) {
    if (index < 0 || size_t(index) >= target.Layers.size()) return nullptr;
    return &target.Layers[size_t(index)];
}

Crystal* CrystalAt(TargetModel& target, int index) {
    if (index < 0 || size_t(index) >= target.Crystals.size()) return nullptr;
    return &target.Crystals[size_t(index)];
}
