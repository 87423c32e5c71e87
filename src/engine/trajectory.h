// The life of one ion: its launch (direction, entry point, energy, the atoms of a molecular
// projectile) and the trajectory loop that follows it and the cascade it sets in motion until
// every particle has ended. What it leaves is ion.Finished.
#pragma once

#include "engine/block.h"
#include "engine/ion_state.h"
#include "engine/run_parameters.h"
#include "engine/tables.h"
#include "engine/tallies.h"
#include "engine/target.h"
#include "structure/target_model.h"

// What the trajectory loop works on: the run's fixed parts and the mutable ones, each of its
// own lifetime.
struct Transport {
    const RunParameters& Run;
    const BlockState& Block;
    PhysicsTables& Tables; // read during the loop (the local stopping's work buffer aside)
    TargetModel& Model;    // its crystals are rotated for some steps
    IonState& Ion;
    Tallies& Tally; // the histograms are read; the damage map and counters grow
    Target& Engine;
};

// Puts the projectile's atoms at the front of the active list (the launch alone).
void LaunchIon(const Transport& t);
// Launches one ion and follows it to the end; ion.Finished then holds what it left.
void SimulateIon(const Transport& t);
// Makes the layer of index `index` (0-based) the ion's current one: its crystal, cell and
// nearest site.
void SetCurrentLayer(TargetModel& model, IonState& ion, int index);
