// The run's record: its parts, each with one lifetime and one owner: the run parameters (fixed
// after set-up), the block list and the block being run, the physics tables (read-only during
// the ion loop), the target model, the ion in flight, the tallies, the collision engine and
// where the results go. The process's record is reached only by the entry; everything else is
// handed the parts it uses.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/block.h"
#include "engine/ion_state.h"
#include "engine/run_parameters.h"
#include "engine/tables.h"
#include "engine/tallies.h"
#include "engine/target.h"
#include "engine/trajectory.h"
#include "input/parameter_set.h"
#include "stats/plots.h"
#include "stats/report.h"
#include "structure/target_model.h"
#include <vector>

// Where and how the results go, and the reports gathered for Summary.json.
struct RunOutput {
    char Directory[kOutputDirectorySize] = ""; // D<parameter file's name>, in the current one
    PlotWindows Windows;                       // the master's live gnuplot windows
    RunDescription Description;                // the run in Summary.json
    std::vector<BlockReport> Reports;          // of every block and group so far
    std::chrono::steady_clock::time_point BlockStart = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point FirstIon = BlockStart; // the block's first accounted
    std::vector<std::pair<double, double>> Measured;             // SIMSFile[: depth nm, atoms/cm³
    bool MeasuredRead = false;
    unsigned long long BytesExchanged = 0; // master: message bytes of the block
    int Window = 0;        // master: the block's window of numbered ions (0: not numbered)
    int SlavesLost = 0;    // master: slaves of the block that died or were ended as stalled
    int RunSlavesLost = 0; // master: of every block so far
};

struct Simulation {
    RunParameters Run;         // the run's keywords, fixed after set-up
    std::string ParameterText; // the parameter file as read (its slaves read the same)
    std::string NameExpansion; // what its short forms became (Ion, Layer, ...)
    std::vector<SimulationBlock> Simulations; // the blocks, after the dose-splitting expansion
    BlockState Block;                         // the block being run
    PhysicsTables Tables;                     // prepared at set-up and block start
    TargetModel Model;                        // species, layers, crystals and the wafer frame
    IonState Ion;                             // the ion in flight
    Tallies Tally;                            // what the ions of the block add up to
    Target Engine;                            // the collision engine
    RunOutput Output;

    Simulation() = default;
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
    ~Simulation() = default;
};

// The parts the parameter file fills.
inline ParameterSet ParametersOf(Simulation& sim) {
    return {sim.Run,
            sim.Simulations,
            sim.Model,
            sim.Tables.Nuclear.Screening,
            sim.Tables.Thermal,
            sim.ParameterText,
            sim.NameExpansion,
            sim.Output.Directory};
}

// The parts the trajectory loop works on.
inline Transport TransportOf(Simulation& sim) {
    return {sim.Run, sim.Block, sim.Tables, sim.Model, sim.Ion, sim.Tally, sim.Engine};
}

// Every keyword default into the run parameters, the screening codes cleared, the search state
// reset. Touches neither the lists, the generator nor the tables.
void SetDefaults(Simulation& sim);

// The process's record, constructed on first use and destroyed at exit (the entry's alone).
Simulation& TheSimulation();
