#include "input/initialize.h"

#include <cstring>
#include <iostream>
#include <string>

#include "stats/plots.h"
#include "stopping/models.h"
#include "structure/atom.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/frame.h"

namespace {
void DropTrailingCharacter(char* text) {
    size_t length = std::strlen(text);
    if (length > 0) text[length - 1] = '\0';
}

template <class Entry, int N>
int SelectModel(char* text, const Entry (&table)[N], const char* listing, const char* use,
                int exitCode, int verbose) {
    DropTrailingCharacter(text);
    for (int i = 0; i < N; ++i) {
        if (std::strcmp(text, table[i].Name) == 0) {
            if (verbose)
                std::cout << " Using " << table[i].Name << use << table[i].Description
                          << Correct << std::endl;
            return i;
        }
    }
    std::string shown = listing;
    for (int i = N - 1; i >= 0; --i)
        shown += std::string("# ") + table[i].Name + "\n#  " + table[i].Description + "\n";
    shown.pop_back(); // the line end Fatal adds
    Fatal(exitCode, "%s", shown.c_str());
}
} // namespace

int SelectStoppingModel(char* text, int verbose) {
    return SelectModel(text, StoppingModels, "# The stopping you can select are:\n",
                       " for stopping. ", ExitCode::kStoppingModel, verbose);
}

int SelectIonizationModel(char* text, int verbose) {
    return SelectModel(text, IonizationModels, "# The ionization you can select are:\n",
                       " as ionization. ", ExitCode::kIonizationModel, verbose);
}

void InitializeRun(Simulation& sim, int argc, char** argv, int isSlave, int showPlots) {
    StoppingModel = SelectStoppingModel(sim.Stopping, sim.Verbose);
    IonizationModel = SelectIonizationModel(sim.Ionization, sim.Verbose);

    if (showPlots) {
        const std::string file = argc > 1 ? argv[1] : "";
        if (sim.ShowHisto1D)
            HistogramPlot = StartGnuplot("400x400+0+0", "DOPING_HISTOGRAM:" + file);
        if (sim.REShow) SplittingPlot = StartGnuplot("350x400+400+100", "SPLITTING_DEPTHS:" + file);
    }

    sim.GhiLimit += 1.0862e-05;
    sim.LayerBuildFactor = 1.5;
    if (sim.SimultaneousDistance < 0) sim.SimultaneousDistance = 0;
    if (sim.SD2 < 0) sim.SD2 = 0;

    Init(sim.Rng, static_cast<uint32_t>(sim.Seed1), sim.Seed2);
    MakeAxes(sim.ABC, sim.FLAT, sim.Cut_Tha, sim.Cut_Phi, sim.Verbose);
    if (isSlave) sim.Collision.Tables.LoadAll();

    LayerParameterBlock& block = sim.LayerParameters;
    block.BuildFactor = sim.LayerBuildFactor;
    block.InteractionRadius = sim.InteractionRadius;
    block.GhiLimit = sim.GhiLimit;
    block.SimultaneousDistance = sim.SimultaneousDistance;
    BuildLayers(block, sim.CrystalList, Layers, isSlave, sim.Verbose);

    sim.CurrentCrystal = sim.CrystalList.First()->Data;
    sim.CurrentLayer = Layers.First()->Data;
    CurrentLayerIndex = 0;
    sim.Engine.Setup(sim.CurrentCrystal.LatticeParameter, sim.InteractionRadius, sim.GhiLimit,
                     sim.ThresholdEnergy, sim.SD2);
}
