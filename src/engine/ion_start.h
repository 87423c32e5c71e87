// The start of an ion that owes nothing to the ions simulated before it in the same process:
// for runs whose numbers must not depend on which process simulates which ion.
#pragma once

#include <cstdint>

#include "damage/damage.h"
#include "engine/ion_state.h"
#include "engine/run_parameters.h"
#include "structure/target_model.h"

// Gives ion `number` of block `block` its own streams (support/ion_streams.h) and the state a
// block starts with, instead of what the last ion left: the first layer current, no partner
// search behind it, every crystal unrotated, each polycrystalline layer a random grain
// orientation of this ion's own (drawn in layer order, before the launch), and the ion's damage
// grids binned as the map it is given.
void StartIonAfresh(TargetModel& model, IonState& ion, Damage& damage, const RunParameters& run,
                    int block, uint32_t number);
