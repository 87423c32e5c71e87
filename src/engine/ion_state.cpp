#include "engine/ion_state.h"

// The generator before the seeds are read: the fixed state of a process that was not seeded.
IonState::IonState() {
    Init(Rng, 1802, 9373);
}
