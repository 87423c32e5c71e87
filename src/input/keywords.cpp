/*
 * Binds the keywords to the fields, lists and tables they fill and turns a parameter file into a
 * checked, complete run record. Both loaders go through Load, which registers the keywords, reads
 * the text, fills in what the file left out, validates, splits doses into zones and, if asked,
 * opens the output folder and writes the echo there. The descriptors hold raw pointers into the
 * run record and into two templates on Load's stack, so the Input is of use only within that call.
 * Bad input ends the run; no error goes back to the caller.
 */
#include "input/keywords.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "input/initialize.h"
#include "input/input.h"
#include "input/validate.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "structure/thermal.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/folder_lock.h"

namespace {

// The keywords of the statistics, output and damage (run values).
void RegisterOutputKeywords(Input& input, const ParameterSet& set, SimulationBlock& block) {
    using K = ValueKind;
    // The set is const, yet its Run is written through this plain reference. Register takes a void
    // pointer, so the compiler cannot check that a kind fits its field: a field whose type changes
    // needs its kind changed here too.
    RunParameters& run = set.Run;
    input.Register("REThreshold", K::Integer, &run.REThreshold);
    input.Register("REInterval", K::Integer, &run.REInterval);
    input.Register("REShow", K::Boolean, &run.REShow);
    input.Register("REType", K::Integer, &run.REType);
    input.Register("pE", K::Real, &run.pE);
    input.Register("pX", K::Real, &run.pX);
    input.Register("PearsonIV", K::Boolean, &run.PearsonIV);
    input.Register("ShowHisto1D", K::Boolean, &run.ShowHisto1D);
    input.Register("ShowDamage", K::Boolean, &run.ShowDamage);
    input.Register("FullDoseOutput", K::Boolean, &run.FullDoseOutput);
    // The bracket belongs to the keyword; the text runs from there to a word starting with "]".
    // sizeof gives the capacity only while the field is an array: for a pointer it would give the
    // size of the pointer.
    input.Register("HSTFile[", K::Text, run.HSTFile, nullptr, sizeof(run.HSTFile));
    input.Register("GPInit[", K::Text, run.GPInit, nullptr, sizeof(run.GPInit));
    input.Register("GPPlot[", K::Text, run.GPPlot, nullptr, sizeof(run.GPPlot));
    input.Register("GPInitDamage[", K::Text, run.GPInitDamage, nullptr, sizeof(run.GPInitDamage));
    input.Register("GPPlotDamage[", K::Text, run.GPPlotDamage, nullptr, sizeof(run.GPPlotDamage));
    input.Register("Stopping[", K::Text, run.Stopping, nullptr, sizeof(run.Stopping));
    input.Register("Ionization[", K::Text, run.Ionization, nullptr, sizeof(run.Ionization));
    input.Register("PAUSE", K::Integer, &run.PAUSE);
    input.Register("RecombinationFactor", K::Real, &run.RecombinationFactor);
    input.Register("KinchinPeaseConstant", K::Real, &run.KinchinPeaseConstant);
    input.Register("AmorphizationDensity", K::Real, &run.AmorphizationDensity);
    input.Register("CutOffEnergy", K::Real, &run.CutOffEnergy);
    input.Register("DisplacementEnergy", K::Real, &run.DisplacementEnergy);
    input.Register("PreviousDamageFile[", K::Text, run.PreviousDamageFile, nullptr,
                   sizeof(run.PreviousDamageFile));
    // These three go into the simulation template, not the run values, so that each simulation can
    // have its own.
    input.Register("DoseSplitting", K::Boolean, &block.DoseSplitting);
    input.Register("FreshTarget", K::Boolean, &block.FreshTarget);
    // With no size given, ListSlots answers MAXLAYER, so the array needs at least that many slots.
    // A missing slot becomes 0, which ExpandDoseSplitting takes as a zone whose dose it chooses
    // itself.
    input.Register("DoseDistribution", K::ZeroList, block.DoseDistribution);
    input.Register("ImplantationArea", K::Real, &run.ImplantationArea);
    input.Register("ASCII", K::Boolean, &run.ASCII);
    input.Register("DoseRate", K::Real, &run.DoseRate);
    input.Register("SIMSFile[", K::Text, run.SIMSFile, nullptr, sizeof(run.SIMSFile));
}

void RegisterKeywords(Input& input, const ParameterSet& set, SimulationBlock& block,
                      LayerBlock& layer) {
    using K = ValueKind;
    // A run value exists once for the whole file. A value bound to block or layer goes into a
    // template that the break keywords copy into the list, so it counts from the next break on.
    RunParameters& run = set.Run;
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
    input.Register("RS0", K::RepeatList, block.RS0, nullptr, kMaxLayers);
    input.Register("NextSimulation", K::SimulationBreak, &set.Simulations, &block);
    input.Register("EnergySpread", K::Integer, &run.EnergySpread);
    input.Register("EnergySigma", K::Real, &run.EnergySigma);
    input.Register("EnergyPercentage", K::Real, &run.EnergyPercentage);
    input.Register("POS", K::Vector, &run.POS);
    input.Register("DivType", K::Integer, &run.DivType);
    input.Register("InteractionRadius", K::Real, &run.InteractionRadius);
    input.Register("ThresholdEnergy", K::Real, &run.ThresholdEnergy);
    input.Register("GhiLimit", K::Real, &run.GhiLimit);
    input.Register("SimultaneousDistance", K::Real, &run.SimultaneousDistance);
    input.Register("SD2", K::Real, &run.SD2);
    input.Register("Verbose", K::Boolean, &run.Verbose);
    input.Register("Seed1", K::Integer, &run.Seed1);
    input.Register("Seed2", K::Integer, &run.Seed2);
    input.Register("Randomize", K::Integer, &run.Randomize);
    input.Register("ABC", K::Vector, &run.ABC);
    input.Register("FLAT", K::Vector, &run.FLAT);
    input.Register("Cut_Tha", K::Real, &run.Cut_Tha);
    input.Register("Cut_Phi", K::Real, &run.Cut_Phi);
    input.Register("WinA", K::Real, &run.WinA);
    input.Register("WinB", K::Real, &run.WinB);
    input.Register("Therm", K::Boolean, &run.Therm);
    input.Register("Calibration", K::Boolean, &run.Calibration);
    // The size is a flag here, not a capacity: it admits the word Compounds, stored as kCompounds
    // (2), besides On and Off.
    input.Register("RandomMedium", K::Boolean, &run.RandomMedium, nullptr, kCompoundsWord);
    input.Register("ElectronicScale", K::ZeroList, run.ElectronicScale);
    input.Register("MaxIterationsPerImplant", K::Integer, &run.MaxIterationsPerImplant);
    input.Register("MaxDepth", K::Real, &run.MaxDepth);
    input.Register("LevelOfSimulation", K::Integer, &run.LevelOfSimulation);
    input.Register("Atom", K::Species, &set.Model.Atoms);
    // The address of the first entry stands for the whole table, so its rows must lie in one piece
    // and keep the dimensions and 16-bit entries that PairEntry expects.
    input.Register("SpecificPotential", K::PairEntry, &set.Screening.Code[0][0]);
    input.Register("Amorphous", K::Integer, &layer.Amorphous);
    input.Register("LatticeParameter", K::Vector, &layer.LatticeParameter);
    input.Register("Angles", K::Vector, &layer.Angles);
    // Both forms append to the same basis, so a layer can mix them.
    input.Register("XTal", K::BasisSite, &layer.Basis);
    input.Register("XTal2", K::BasisSiteFull, &layer.Basis);
    input.Register("XMin", K::Real, &layer.XMin);
    input.Register("XMax", K::Real, &layer.XMax);
    input.Register("EDTFile[", K::Text, layer.EDTFile, nullptr, sizeof(layer.EDTFile));
    input.Register("Material[", K::Text, layer.Material, nullptr, sizeof(layer.Material));
    input.Register("EDTCreate", K::Integer, &layer.EDTCreate);
    input.Register("NextLayer", K::LayerBreak, &set.Model.Layers, &layer);
    RegisterOutputKeywords(input, set, block);
}

// Puts a D before the base name and keeps the extension: "runs/si.par" gives "Dsi.par". The result
// carries no path, so the folder lies in the working directory, not beside the parameter file.
void NameOutputDirectory(char* folder, const char* parameterFile) {
    const char* slash = std::strrchr(parameterFile, '/');
    const char* base = slash ? slash + 1 : parameterFile;
    // The 2 counts the D and the closing NUL, so the snprintf below cannot cut the name. A path
    // that ends in a slash has an empty base and is refused.
    if (std::strlen(base) + 2 > kOutputDirectorySize || base[0] == '\0')
        Fatal(ExitCode::kCannotWrite,
              "# Error: LoadParameters, no output directory can be named after \"%s\"",
              parameterFile);
    std::snprintf(folder, kOutputDirectorySize, "D%s", base);
}

void CreateOutputDirectory(const char* folder) {
    // A direct system call: the name never reaches a command interpreter.
    if (mkdir(folder, 0755) != 0 && errno != EEXIST)
        Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, Can't create the directory %s (%s)",
              folder, std::strerror(errno));
    // mkdir also answers EEXIST for a plain file of that name, so the kind is checked. stat
    // follows links: a link to a directory passes.
    struct stat info;
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
        Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, %s exists and is not a directory",
              folder);
    // One run at a time writes into a folder (else two runs mix their results).
    std::string holder;
    if (!LockFolder(folder, holder)) {
        // An empty holder means that the lock itself could not be made; otherwise it names the
        // process that has it. The message uses errno as LockFolder left it, so no other call
        // belongs in between.
        if (holder.empty())
            Fatal(ExitCode::kCannotWrite, "# Error: LoadParameters, %s/%s cannot be made (%s)",
                  folder, kFolderLockName, std::strerror(errno));
        Fatal(ExitCode::kFolderInUse,
              "# Error: another run (process %s) writes its results into %s: wait for it to end, "
              "or run from another folder",
              holder.c_str(), folder);
    }
    // Found now, not when the first result is written after the run.
    std::string why;
    if (!FolderWritable(folder, why))
        Fatal(ExitCode::kCannotWrite,
              "# Error: LoadParameters, the directory %s cannot be written (%s)", folder,
              why.c_str());
}

} // namespace

// Replaces each block that has DoseSplitting by one block per zone, in order; the others pass
// unchanged. With Dose 5e15 and no DoseDistribution the zones get 1e14, 1e15 and 3.9e15: the step
// grows tenfold until it would exceed what is left, then takes the rest. Run it once only: the
// zones before the last still have DoseSplitting set and would be split again.
void ExpandDoseSplitting(std::vector<SimulationBlock>& simulations) {
    std::vector<SimulationBlock> zones;
    for (const SimulationBlock& B : simulations) {
        if (B.DoseSplitting == 0) {
            zones.push_back(B);
            continue;
        }
        SimulationBlock Z = B; // carried from zone to zone
        double remaining = B.Dose;
        double step = 1e14; // atoms/cm², the first automatic zone
        // A block with splitting but no dose adds no zone and so drops out of the list.
        if (remaining <= 0.0) continue;
        int i = 0;
        do {
            // A slot of 0 is filled in with the automatic step; any other value is the file's own.
            // After a given zone the step is all that remains: Dose 5e15 with a first zone of 1e15
            // makes the next automatic zone 4e15. The filled slots stay in Z, while B keeps the
            // file's values for the check after the loop.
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
            // From here on the flag means that another zone follows: 1 on the earlier zones, 0 on
            // the last.
            Z.DoseSplitting = remaining != 0.0 ? 1 : 0;
            // The later zones continue on the damage of the ones before them.
            if (i > 0) {
                Z.FreshTarget = 0;
                Z.ContinuesZone = 1;
            }
            ++i;
            zones.push_back(Z);
        } while (remaining > 0.0 && i <= N_ATOMS - 1);
        // Every zone the file gives is simulated, and the zones use up the dose.
        for (int j = i; j < N_ATOMS; ++j)
            if (B.DoseDistribution[j] != 0.0)
                Fatal(ExitCode::kZoneDoses,
                      "# Error: DoseDistribution: zone %d (%g atoms/cm^2) is never simulated: the "
                      "zones before it use up Dose %g",
                      j + 1, B.DoseDistribution[j], B.Dose);
        // Reached with dose left only when all N_ATOMS slots have been used.
        if (remaining > 0.0)
            Fatal(ExitCode::kZoneDoses,
                  "# Error: Dose %g: %d zones leave %g atoms/cm^2 unsimulated; give larger zones "
                  "with DoseDistribution or a smaller Dose",
                  B.Dose, N_ATOMS, remaining);
    }
    simulations = std::move(zones);
}

namespace {
void Load(const ParameterSet& set, const char* name, const std::string* text, bool createOutput,
          bool lenient) {
    RunParameters& run = set.Run;
    std::vector<Atom>& atoms = set.Model.Atoms;
    SimulationBlock block; // the NextSimulation template; its values carry over
    LayerBlock layer;      // the NextLayer template
    Input input(name);
    if (text) {
        input.Text = *text;
        input.TextGiven = true;
    }
    // The keywords, Lenient and ExpandShortForms must all be set before ReadParameters, which
    // works from them.
    RegisterKeywords(input, set, block, layer);
    input.Lenient = lenient;
    input.ExpandShortForms = true;
    input.ReadParameters();
    // Kept so that LoadParametersFromText can be given the same content without opening the file
    // again.
    set.Text = input.Text;
    set.Expansion = input.Expansion;

    // The defaults come only when the file names no species; a single Atom keyword suppresses
    // both. The constructor takes the mass before Z, the keyword Z before the mass.
    if (atoms.empty()) {
        atoms.push_back(Atom("B", 11.0, 5, 519.0));
        atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    }
    if (atoms.size() > size_t(N_ATOMS))
        Fatal(ExitCode::kTooManySpecies, "Maximum number of atoms reached. Please recompile.");

    // A null FLAT counts as not given. The two defaults are perpendicular to their ABC, as
    // (1,1,0)·(0,0,1) = 0; for another ABC the file must supply FLAT. This comes before
    // ValidateParameters, which thus sees the final axes.
    if (run.FLAT == NullVector) {
        if (run.ABC == Vector(1, 0, 0)) {
            run.FLAT = Vector(0, 1, 0);
        } else if (run.ABC == Vector(1, 1, 0)) {
            run.FLAT = Vector(0, 0, 1);
        } else {
            Fatal(ExitCode::kSecondAxis, "# Error: You must define de Y axe with FLAT token");
        }
    }
    ValidateParameters(set);

    // The amplitudes at the last simulation's temperature (Parameters.out shows them).
    MakeThermalTables(set.Thermal, atoms, run.Therm ? block.Temperature : -1.0);
    // Validation has seen the blocks as the file gave them; from here on the list holds zones.
    ExpandDoseSplitting(set.Simulations);

    NameOutputDirectory(set.OutputDirectory, name);
    if (createOutput) {
        CreateOutputDirectory(set.OutputDirectory);
        // The 20 extra bytes cover "/Parameters.out" and its NUL, 16 in all, even after the
        // longest folder name.
        char echo[kOutputDirectorySize + 20];
        std::snprintf(echo, sizeof(echo), "%s/Parameters.out", set.OutputDirectory);
        // WriteParameters writes to the Input's file name, which was the parameter file until now:
        // without this line the echo would go over the user's input.
        input.SetFileName(echo);
        input.Epilogue = set.Expansion + DescribeElectronicScales(set.Model, run);
        if (input.WriteParameters() < 0) FatalExit(ExitCode::kCannotWrite); // said why
    }

    // A Text value is stored with a blank after each word, so "run1.hst" is held as "run1.hst "
    // and could not serve as a file name. The last character is cut, after the echo is written; an
    // empty text is left alone, as length - 1 would wrap around. The other texts keep their blank
    // here.
    size_t length = std::strlen(run.HSTFile);
    if (length > 0) run.HSTFile[length - 1] = '\0';
}
} // namespace

void LoadParameters(const ParameterSet& set, int argc, char** argv, bool createOutput,
                    bool lenient) {
    if (argc < 2) Fatal(ExitCode::kCannotOpen, "# Error, I do not known the name of input file.");
    Load(set, argv[1], nullptr, createOutput, lenient);
}

// The name is still needed: the output folder is named after it, so the same name leads to the
// same folder as in LoadParameters.
void LoadParametersFromText(const ParameterSet& set, const char* name, const std::string& text) {
    // The master has judged the file already (and read it leniently or not).
    Load(set, name, &text, false, true);
}
