// Resets the run's global lists and the record between tests.
#pragma once

#include "run/simulation.h"
#include "structure/atom.h"
#include "structure/layers.h"

namespace zbxtest {

inline void ClearRunLists(Simulation& sim) {
    for (auto* n = Layers.NumberOfElements() ? Layers.First() : nullptr; n; n = Layers.Next())
        n->Data.Basis.Clear();
    Layers.Clear();
    // The current layer shares its basis with the last layer of the list after reading.
    sim.CurrentLayer = LayerBlock();
    Simulations.Clear();
    Atoms.Clear();
    OutputDirectory[0] = '\0';
}

// A fresh record with its defaults and empty run lists.
inline void ResetRunState(Simulation& sim) {
    ClearRunLists(sim);
    SetDefaults(sim);
}

} // namespace zbxtest
