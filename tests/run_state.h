// A record of the run for the tests: each test builds its own, with the defaults and empty lists.
#pragma once

#include "run/local_run.h"
#include "run/simulation.h"

namespace zbxtest {

// The defaults and empty run lists.
inline void ResetRunState(Simulation& sim) {
    ResetRun(sim);
    SetDefaults(sim);
    sim.Output.Directory[0] = '\0';
}

} // namespace zbxtest
