/*
 * Prepares a run from parameters that have already been read. InitializeRun resolves the two model
 * names to table indices, opens plot windows on request, corrects some parameters in place, seeds
 * the generator, and then sets up the axes, the layers and the engine. The order matters, since
 * the layer builder and the engine must receive the corrected values. ElectronicScaleFor is the
 * one rule for stopping scales, used both to fill the engine and to describe the scales as text.
 */
#include "input/initialize.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/tables.h"
#include "engine/trajectory.h"
#include "stats/plots.h"
#include "stopping/calibration.h"
#include "stopping/models.h"
#include "structure/atom.h"
#include "structure/target_model.h"
#include "support/console.h"
#include "support/fatal.h"
#include "support/frame.h"

namespace {
constexpr double kLayerBuildFactor = 1.5; // block size of the layer builder, cells

// The text reader leaves a blank after each word, so "abc " becomes "abc". The last character goes
// whatever it is, so a second call on the same text would cut into the name; an empty text stays
// as it is.
void DropTrailingCharacter(char* text) {
    size_t length = std::strlen(text);
    if (length > 0) text[length - 1] = '\0';
}

// Shortens the caller's text in place, then looks for an exact, case-sensitive match and returns
// its index in the table. N is deduced from the array, so a longer table needs no change here.
// Without a match Fatal ends the run, so no index is returned.
template <class Entry, int N>
int SelectModel(char* text, const Entry (&table)[N], const char* listing, const char* use,
                int exitCode, int verbose) {
    DropTrailingCharacter(text);
    for (int i = 0; i < N; ++i) {
        if (std::strcmp(text, table[i].Name) == 0) {
            if (verbose)
                std::cout << " Using " << table[i].Name << use << table[i].Description << Correct
                          << std::endl;
            return i;
        }
    }
    std::string shown = listing;
    // The listing runs from the last table entry to the first.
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

void InitializeRun(const ParameterSet& set, PhysicsTables& tables, IonState& ion, Target& engine,
                   PlotWindows& windows, const char* parameterFile, int isSlave, int showPlots) {
    // The set is const but the parameters it refers to are not: the corrections below change the
    // caller's own values, and later readers see them.
    RunParameters& run = set.Run;
    tables.NonLocal.StoppingModel = SelectStoppingModel(run.Stopping, run.Verbose);
    tables.NonLocal.IonizationModel = SelectIonizationModel(run.Ionization, run.Verbose);

    if (showPlots) {
        const std::string file = parameterFile;
        if (run.ShowHisto1D)
            windows.Histogram = StartGnuplot("400x400+0+0", "DOPING_HISTOGRAM:" + file);
        if (run.REShow)
            windows.Splitting = StartGnuplot("350x400+400+100", "SPLITTING_DEPTHS:" + file);
    }

    // Shifted before it is copied into the layer block and handed to the engine, so both work with
    // the same limit. A second call on the same parameters would shift it again.
    run.GhiLimit += 1.0862e-05;
    if (run.SimultaneousDistance < 0) run.SimultaneousDistance = 0;
    if (run.SD2 < 0) run.SD2 = 0;

    Init(ion.Rng, static_cast<uint32_t>(run.Seed1), run.Seed2);
    TargetModel& model = set.Model;
    model.Axes = MakeAxes(run.ABC, run.FLAT, run.Cut_Tha, run.Cut_Phi, run.Verbose);
    tables.Nuclear.SetSpecies(model.Atoms);
    if (isSlave) tables.Nuclear.LoadAll();

    // BuildLayers is not given the run parameters, so these values are put into the model's block
    // before the call.
    LayerParameterBlock& block = model.Extent;
    block.BuildFactor = kLayerBuildFactor;
    block.InteractionRadius = run.InteractionRadius;
    block.GhiLimit = run.GhiLimit;
    block.SimultaneousDistance = run.SimultaneousDistance;
    BuildLayers(model, set.OutputDirectory, isSlave, run.Verbose);

    SetCurrentLayer(model, ion, 0);
    engine.Setup(run.InteractionRadius, run.GhiLimit, run.ThresholdEnergy, run.SD2, model.Atoms);
    SetElectronicScales(engine, model, run);
}

namespace {
// Atomic number of species s (1-based), 0 when there is none.
int ZOf(const TargetModel& model, int s) {
    // Species are counted from 1 along the list: with two species, 2 gives the second one's atomic
    // number, while 0 or 3 gives 0.
    int n = 1;
    for (auto a = model.Atoms.begin(); a != model.Atoms.end(); ++a, ++n)
        if (n == s) return a->Z;
    return 0;
}
} // namespace

// One atom of another element, or a species number without an entry, makes the answer false. A
// basis with no occupied site is not silicon either, which is why `any` is kept.
bool IsElementalSilicon(const LayerBlock& layer, const TargetModel& model) {
    bool any = false;
    for (const auto& site : layer.Basis) {
        const BasisSite& b = site;
        // The second species holds the site only with a probability left (0: no atom there).
        for (int s : {b.SpeciesA, b.FractionA < 1.0 ? b.SpeciesB : 0}) {
            if (s == 0) continue;
            if (ZOf(model, s) != 14) return false;
            any = true;
        }
    }
    return any;
}

double ElectronicScaleFor(const TargetModel& model, const RunParameters& run, int layer,
                          int species, const char** source) {
    *source = "none";
    // Tested before the layer, so an explicit scale holds in every layer. A value of 0 counts as
    // not given.
    if (species >= 1 && species <= MAXLAYER && run.ElectronicScale[species - 1] > 0.0) {
        *source = "explicit"; // the user's value wins
        return run.ElectronicScale[species - 1];
    }
    const bool inTarget = layer >= 0 && size_t(layer) < model.Layers.size();
    const int z = ZOf(model, species);
    // The operands are evaluated in order, so Layers is indexed only after inTarget has been found
    // true.
    if (!inTarget || !run.Calibration || z <= 0 ||
        !IsElementalSilicon(model.Layers[size_t(layer)], model))
        return 1.0;
    // When the calibration does not know the element, its returned scale is still passed on, but
    // the source stays "none".
    bool known = false;
    const double scale = CalibratedScaleInSilicon(z, &known);
    if (known) *source = "calibrated";
    return scale;
}

std::string DescribeElectronicScales(const TargetModel& model, const RunParameters& run) {
    std::ostringstream out;
    out << "Model: "
        << (run.Calibration ? "calibrated (Calibration On)" : "version 1.1 (Calibration Off)")
        << "\n";
    out << "Random medium (RandomMedium " << RandomMediumWord(run.RandomMedium)
        << "): " << RandomMediumLayers(run, model)
        << "; other amorphous layers a crystal turned at random at every step\n";
    const int layers = int(model.Layers.size());
    for (int l = 0; l < layers; ++l) {
        // Layers are numbered from 1 in the text but from 0 in the lookup; species count from 1 in
        // both.
        out << "Electronic stopping scale, layer " << l + 1 << ":";
        int n = 1;
        for (auto a = model.Atoms.begin(); a != model.Atoms.end(); ++a, ++n) {
            const char* source = nullptr;
            const double scale = ElectronicScaleFor(model, run, l, n, &source);
            out << " " << a->Symbol << " " << scale << " (" << source << ")";
        }
        out << "\n";
    }
    return out.str();
}

void SetElectronicScales(Target& engine, const TargetModel& model, const RunParameters& run) {
    // Cleared first, so a repeated call replaces the rows instead of adding to them.
    engine.Run.ElectronicScale.clear();
    const int layers = int(model.Layers.size());
    for (int l = 0; l < layers; ++l) {
        // One element more than N_ATOMS lets the row be indexed directly by the species number;
        // element 0 keeps 1.0.
        std::array<double, N_ATOMS + 1> row;
        row.fill(1.0);
        const char* source = nullptr;
        for (int s = 1; s <= N_ATOMS; ++s)
            row[size_t(s)] = ElectronicScaleFor(model, run, l, s, &source);
        engine.Run.ElectronicScale.push_back(row);
    }
}
