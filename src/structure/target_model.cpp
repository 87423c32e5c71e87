#include "structure/target_model.h"

void TargetModel::Release() {
    for (auto* c = Crystals.Begin; c; c = c->Next) {
        c->Data.ClearLists();
        c->Data.Density3D.Release();
    }
    Crystals.Clear();
    for (auto* l = Layers.Begin; l; l = l->Next) l->Data.Basis.Clear();
    Layers.Clear();
    Atoms.Clear();
}

LayerBlock* LayerAt(TargetModel& target, int index) {
    auto* node = target.Layers.Count ? target.Layers.Begin : nullptr;
    for (int i = 0; node && i < index; ++i) node = node->Next;
    return node ? &node->Data : nullptr;
}

Crystal* CrystalAt(TargetModel& target, int index) {
    auto* node = target.Crystals.Count ? target.Crystals.Begin : nullptr;
    for (int i = 0; node && i < index; ++i) node = node->Next;
    return node ? &node->Data : nullptr;
}
