#include "input/keywords.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "input/input.h"
#include "input/validate.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "structure/thermal.h"
#include "support/atomic_file.h"
#include "support/fatal.h"

namespace {

void RegisterKeywords(Input& input, Simulation& sim, SimulationBlock& block) {
    using K = ValueKind;
    LayerBlock& layer = sim.CurrentLayer;
    input.Register("Projectiles", K::IntegerList, block.Projectiles);
    input.Register("ENERGY", K::Real, &block.ENERGY);
    input.Register("DIR", K::Vector, &block.DIR);
    input.Register("Miller", K::Integer, &block.Miller);
    input.Register("Tha", K::Real, &block.Tha);
    input.Register("Phi", K::Real, &block.Phi);
    input.Register("Divergence", K::Real, &block.Divergence);
    input.Register("NumberOfImplants", K::Integer, &block.NumberOfImplants);
    input.Register("Dose", K::Real, &block.Dose);
    input.Register("Temperature", K::Real, &block.Temperature);
    input.Register("RareEvent", K::Integer, &block.RareEvent);
    input.Register("RS0", K::RepeatList, block.RS0);
    input.Register("NextSimulation", K::SimulationBreak, &Simulations, &block);
    input.Register("EnergySpread", K::Integer, &sim.EnergySpread);
    input.Register("EnergySigma", K::Real, &sim.EnergySigma);
    input.Register("EnergyPercentage", K::Real, &sim.EnergyPercentage);
    input.Register("POS", K::Vector, &sim.POS);
    input.Register("DivType", K::Integer, &sim.DivType);
    input.Register("InteractionRadius", K::Real, &sim.InteractionRadius);
    input.Register("ThresholdEnergy", K::Real, &sim.ThresholdEnergy);
    input.Register("GhiLimit", K::Real, &sim.GhiLimit);
    input.Register("SimultaneousDistance", K::Real, &sim.SimultaneousDistance);
    input.Register("SD2", K::Real, &sim.SD2);
    input.Register("Verbose", K::Boolean, &sim.Verbose);
    input.Register("Seed1", K::Integer, &sim.Seed1);
    input.Register("Seed2", K::Integer, &sim.Seed2);
    input.Register("Randomize", K::Integer, &sim.Randomize);
    input.Register("ABC", K::Vector, &sim.ABC);
    input.Register("FLAT", K::Vector, &sim.FLAT);
    input.Register("Cut_Tha", K::Real, &sim.Cut_Tha);
    input.Register("Cut_Phi", K::Real, &sim.Cut_Phi);
    input.Register("WinA", K::Real, &sim.WinA);
    input.Register("WinB", K::Real, &sim.WinB);
    input.Register("Therm", K::Boolean, &sim.Therm);
    input.Register("MaxIterationsPerImplant", K::Integer, &sim.MaxIterationsPerImplant);
    input.Register("MaxDepth", K::Real, &sim.MaxDepth);
    input.Register("LevelOfSimulation", K::Integer, &sim.LevelOfSimulation);
    input.Register("Atom", K::Species, &Atoms);
    input.Register("SpecificPotential", K::PairEntry, &PotentialTable[0][0]);
    input.Register("Amorphous", K::Integer, &layer.Amorphous);
    input.Register("LatticeParameter", K::Vector, &layer.LatticeParameter);
    input.Register("Angles", K::Vector, &layer.Angles);
    input.Register("XTal", K::BasisSite, &layer.Basis);
    input.Register("XTal2", K::BasisSiteFull, &layer.Basis);
    input.Register("XMin", K::Real, &layer.XMin);
    input.Register("XMax", K::Real, &layer.XMax);
    input.Register("EDTFile[", K::Text, layer.EDTFile, nullptr, sizeof(layer.EDTFile));
    input.Register("EDTCreate", K::Integer, &layer.EDTCreate);
    input.Register("NextLayer", K::LayerBreak, &Layers, &layer);
    input.Register("REThreshold", K::Integer, &sim.REThreshold);
    input.Register("REInterval", K::Integer, &sim.REInterval);
    input.Register("REShow", K::Boolean, &sim.REShow);
    input.Register("REType", K::Integer, &sim.REType);
    input.Register("pE", K::Real, &sim.pE);
    input.Register("pX", K::Real, &sim.pX);
    input.Register("PearsonIV", K::Boolean, &sim.PearsonIV);
    input.Register("ShowHisto1D", K::Boolean, &sim.ShowHisto1D);
    input.Register("ShowDamage", K::Boolean, &sim.ShowDamage);
    input.Register("FullDoseOutput", K::Boolean, &sim.FullDoseOutput);
    input.Register("HSTFile[", K::Text, sim.HSTFile, nullptr, sizeof(sim.HSTFile));
    input.Register("GPInit[", K::Text, sim.GPInit, nullptr, sizeof(sim.GPInit));
    input.Register("GPPlot[", K::Text, sim.GPPlot, nullptr, sizeof(sim.GPPlot));
    input.Register("GPInitDamage[", K::Text, sim.GPInitDamage, nullptr, sizeof(sim.GPInitDamage));
    input.Register("GPPlotDamage[", K::Text, sim.GPPlotDamage, nullptr, sizeof(sim.GPPlotDamage));
    input.Register("Stopping[", K::Text, sim.Stopping, nullptr, sizeof(sim.Stopping));
    input.Register("Ionization[", K::Text, sim.Ionization, nullptr, sizeof(sim.Ionization));
    input.Register("PAUSE", K::Integer, &sim.PAUSE);
    input.Register("RecombinationFactor", K::Real, &sim.RecombinationFactor);
    input.Register("KinchinPeaseConstant", K::Real, &sim.KinchinPeaseConstant);
    input.Register("AmorphizationDensity", K::Real, &sim.AmorphizationDensity);
    input.Register("CutOffEnergy", K::Real, &sim.CutOffEnergy);
    input.Register("DisplacementEnergy", K::Real, &sim.DisplacementEnergy);
    input.Register("PreviousDamageFile[", K::Text, sim.PreviousDamageFile, nullptr,
                   sizeof(sim.PreviousDamageFile));
    input.Register("DoseSplitting", K::Boolean, &block.DoseSplitting);
    input.Register("DoseDistribution", K::ZeroList, block.DoseDistribution);
    input.Register("ImplantationArea", K::Real, &sim.ImplantationArea);
    input.Register("ASCII", K::Boolean, &sim.ASCII);
    input.Register("DoseRate", K::Real, &sim.DoseRate);
    input.Register("SIMSFile[", K::Text, sim.SIMSFile, nullptr, sizeof(sim.SIMSFile));
}

void NameOutputDirectory(const char* parameterFile) {
    const char* slash = std::strrchr(parameterFile, '/');
    const char* base = slash ? slash + 1 : parameterFile;
    if (std::strlen(base) + 2 > sizeof(OutputDirectory) || base[0] == '\0')
        Fatal(ExitCode::kCannotWrite,
              "# Error: LoadParameters, no output directory can be named after \"%s\"",
              parameterFile);
    std::snprintf(OutputDirectory, sizeof(OutputDirectory), "D%s", base);
}

void CreateOutputDirectory() {
    // A direct system call: the name never reaches a command interpreter.
    if (mkdir(OutputDirectory, 0755) != 0 && errno != EEXIST)
        Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, Can't create the directory %s (%s)",
              OutputDirectory, std::strerror(errno));
    struct stat info;
    if (stat(OutputDirectory, &info) != 0 || !S_ISDIR(info.st_mode))
        Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, %s exists and is not a directory",
              OutputDirectory);
    // Found now, not when the first result is written after the run.
    std::string why;
    if (!FolderWritable(OutputDirectory, why))
        Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, the directory %s cannot be written (%s)",
              OutputDirectory, why.c_str());
}

} // namespace

void ExpandDoseSplitting(List<SimulationBlock>& simulations) {
    List<SimulationBlock> zones;
    for (auto* node = simulations.NumberOfElements() ? simulations.First() : nullptr; node;
         node = simulations.Next()) {
        const SimulationBlock& B = node->Data;
        if (B.DoseSplitting == 0) {
            zones.Add(B);
            continue;
        }
        SimulationBlock Z = B; // carried from zone to zone
        double remaining = B.Dose;
        double step = 1e14; // atoms/cm², the first automatic zone
        if (remaining <= 0.0) continue;
        int i = 0;
        do {
            if (Z.DoseDistribution[i] == 0.0) {
                Z.DoseDistribution[i] = step;
                remaining -= step;
                step *= 10.0;
                if (step > remaining) step = remaining;
            } else {
                remaining -= Z.DoseDistribution[i];
                step = remaining;
            }
            if (remaining < 0.0)
                Fatal(ExitCode::kZoneDoses,
                      "# Error: Dose distribution greater than specified Dose");
            Z.Dose = Z.DoseDistribution[i];
            Z.DoseSplitting = remaining != 0.0 ? 1 : 0;
            ++i;
            zones.Add(Z);
        } while (remaining > 0.0 && i <= N_ATOMS - 1);
        // Every zone the file gives is simulated, and the zones use up the dose.
        for (int j = i; j < N_ATOMS; ++j)
            if (B.DoseDistribution[j] != 0.0)
                Fatal(ExitCode::kZoneDoses,
                      "# Error: DoseDistribution: zone %d (%g atoms/cm^2) is never simulated: the "
                      "zones before it use up Dose %g",
                      j + 1, B.DoseDistribution[j], B.Dose);
        if (remaining > 0.0)
            Fatal(ExitCode::kZoneDoses,
                  "# Error: Dose %g: %d zones leave %g atoms/cm^2 unsimulated; give larger zones "
                  "with DoseDistribution or a smaller Dose",
                  B.Dose, N_ATOMS, remaining);
    }
    simulations.Clear();
    for (auto* node = zones.NumberOfElements() ? zones.First() : nullptr; node; node = zones.Next())
        simulations.Add(node->Data);
    zones.Clear();
}

namespace {
void Load(Simulation& sim, const char* name, const std::string* text, bool createOutput) {
    static SimulationBlock block; // the NextSimulation template; its values carry over
    block = SimulationBlock();
    Input input(name);
    if (text) {
        input.Text = *text;
        input.TextGiven = true;
    }
    RegisterKeywords(input, sim, block);
    input.ReadParameters();
    sim.ParameterText = input.Text;

    if (Atoms.NumberOfElements() == 0) {
        sim.CurrentSpecies = Atoms.Add(Atom("B", 11.0, 5, 519.0));
        Atoms.Add(Atom("Si", 28.086, 14, 519.0));
    }
    if (Atoms.NumberOfElements() > N_ATOMS)
        Fatal(ExitCode::kTooManySpecies, "Maximum number of atoms reached. Please recompile.");

    if (sim.FLAT == NullVector) {
        if (sim.ABC == Vector(1, 0, 0)) {
            sim.FLAT = Vector(0, 1, 0);
        } else if (sim.ABC == Vector(1, 1, 0)) {
            sim.FLAT = Vector(0, 0, 1);
        } else {
            Fatal(ExitCode::kSecondAxis, "# Error: You must define de Y axe with FLAT token");
        }
    }
    ValidateParameters(sim);

    sim.Temperature = block.Temperature; // the last simulation's
    MakeThermalTables(ThermalTable, Atoms, sim.Therm ? sim.Temperature : -1.0);
    ExpandDoseSplitting(Simulations);

    NameOutputDirectory(name);
    if (createOutput) {
        CreateOutputDirectory();
        char echo[sizeof(OutputDirectory) + 20];
        std::snprintf(echo, sizeof(echo), "%s/Parameters.out", OutputDirectory);
        input.SetFileName(echo);
        if (input.WriteParameters() < 0) FatalExit(ExitCode::kCannotWrite); // said why

    }

    size_t length = std::strlen(sim.HSTFile);
    if (length > 0) sim.HSTFile[length - 1] = '\0';
}
} // namespace

void LoadParameters(Simulation& sim, int argc, char** argv, bool createOutput) {
    if (argc < 2) Fatal(ExitCode::kCannotOpen, "# Error, I do not known the name of input file.");
    Load(sim, argv[1], nullptr, createOutput);
}

void LoadParametersFromText(Simulation& sim, const char* name, const std::string& text) {
    Load(sim, name, &text, false);
}
