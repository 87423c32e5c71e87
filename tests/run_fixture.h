// Whole runs in one process for the engine and run tests: the physics tables are computed
// once per build into a shared cache (test-cache/ in the build directory) and reused.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "input/initialize.h"
#include "input/keywords.h"
#include "run/blocks.h"
#include "run/local_run.h"
#include "run_state.h"
#include "test_util.h"

namespace zbxtest {

// B into <100> Si with the diamond basis; `extra` adds or overrides keywords.
inline std::string SiliconRun(const std::string& extra) {
    return "Atom B 5 11.0 519.0\nAtom Si 14 28.086 519.0\nProjectiles 1 0\nENERGY 10000\n"
           "Dose 1e13\nTemperature 300\nLatticeParameter 5.431 5.431 5.431\n"
           "XTal 2 6 0 0 0 15\nXTal 2 6 0.25 0.25 0.25 15\n" +
           extra + "\n";
}

// Points EDTDIR and TABLES3DDIR at the build's cache (radial tables linked in) and writes the
// parameter file `content` as NAME in a fresh current directory.
class RunTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Simulation> record = std::make_unique<Simulation>();
    Simulation& sim = *record;
    WarningCheck warnings;

    void SetUp() override {
        UseTestTableCache();
        ResetRunState(sim);
    }
    void TearDown() override {
        ResetRun(sim);
        unsetenv("EDTDIR");
        unsetenv("TABLES3DDIR");
    }
    // Reads the parameters and sets the run up (physics output goes to stderr: captured).
    void SetUpRun(const std::string& content, const char* name = "run.in") {
        WriteFile(name, content);
        testing::internal::CaptureStderr();
        SetUpLocalRun(sim, name);
        setUpLog = testing::internal::GetCapturedStderr();
    }
    // Reads the parameters and begins the first block without the physics tables (enough for
    // the launch and the accounting); returns what the block start printed.
    std::string BeginWithoutTables(const std::string& extra, const char* name) {
        WriteFile(name, SiliconRun(extra));
        std::string program = "zorbex", file = name;
        char* argv[] = {program.data(), file.data(), nullptr};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ParameterSet set = ParametersOf(sim);
        LoadParameters(set, 2, argv);
        InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, name, 0, 0);
        BeginSimulationBlock(sim, sim.Simulations.front(), 0, false);
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    std::string setUpLog;
};

} // namespace zbxtest
