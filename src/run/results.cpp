/*
 * Turns the tallies of a block, or the joined profiles of a group of blocks, into figures, tables,
 * plots and the summary of the run. DescribeRun has to come first, since it empties the list of
 * reports and writes the first Summary.json. StartBlockClock sets the time from which ReportBlock
 * measures a block. ReportGroup takes beam and doses from the block reports already in
 * sim.Output.Reports, so the blocks of a group must be reported before the group. Both end in
 * Publish, which stores the report and rewrites the summary files from the whole list.
 */
#include "run/results.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "damage/damage.h"
#include "engine/tables.h"
#include "input/initialize.h"
#include "run/blocks.h"
#include "stats/hist.h"
#include "stats/plots.h"
#include "stats/range_tally.h"
#include "stats/report.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/atomic_file.h"
#include "support/constants.h"
#include "support/fatal.h"
#include "support/warning.h"

namespace {
// A species the model does not hold becomes "?", so that names and formulas can still be built.
std::string Symbol(const Simulation& sim, int species) {
    const Atom* atom = FindSpecies(sim.Model.Atoms, species);
    return atom ? atom->GetSymbol() : "?";
}

std::string Output(const Simulation& sim, const char* format, int number,
                   const std::string& symbol = "") {
    // The format must take directory, number and symbol in this order: "%s/Profile_%02d_%s.csv"
    // with out, 3 and B gives out/Profile_03_B.csv. A format without the last %s ignores the
    // symbol. Names longer than 699 characters are cut.
    char name[700];
    std::snprintf(name, sizeof(name), format, sim.Output.Directory, number, symbol.c_str());
    return name;
}

// "B", "BF2": the species of a projectile with their numbers of atoms.
std::string Formula(const Simulation& sim, const std::vector<int>& species) {
    std::string formula;
    for (int p : species) {
        formula += Symbol(sim, p);
        // A count of 1 is not written: one B and two F give "BF2".
        const int atoms = AtomsPerProjectile(sim.Block, p);
        if (atoms > 1) formula += std::to_string(atoms);
    }
    return formula;
}

// Depths (nm) where one layer meets the next.
std::vector<double> Boundaries(const Simulation& sim) {
    // The surface is not a boundary, so a layer starting at 0 is left out: starts at 0, 50 and 200
    // angstrom give 5 and 20 nm.
    std::vector<double> depths;
    for (const auto& n : sim.Model.Layers)
        if (n.XMin > 0.0) depths.push_back(n.XMin * phys::kNmPerAngstrom);
    return depths;
}

// The target's layers (nm, kind, elements) and the substrate's top (the last layer's start).
void DescribeLayers(const Simulation& sim, BlockReport& r) {
    for (const LayerBlock& layer : sim.Model.Layers) {
        LayerSpan span;
        span.From = layer.XMin * phys::kNmPerAngstrom;
        // The last layer is recognised by its address, which works because the loop holds
        // references and not copies. It is taken as endless, whatever its XMax.
        span.To = &layer != &sim.Model.Layers.back() ? layer.XMax * phys::kNmPerAngstrom : INFINITY;
        span.Kind = layer.Amorphous == kAmorphousLayer    ? "amorphous"
                    : layer.Amorphous == kPolycrystalline ? "polycrystalline"
                                                          : "crystalline";
        span.Material = layer.Material;
        while (!span.Material.empty() && span.Material.back() == ' ') span.Material.pop_back();
        // An element is listed once, in the order in which the sites first name it, however many
        // sites it fills.
        for (const BasisSite& site : layer.Basis)
            for (int species : {site.SpeciesA, site.SpeciesB}) {
                const std::string symbol = Symbol(sim, species);
                if (std::find(span.Elements.begin(), span.Elements.end(), symbol) ==
                    span.Elements.end())
                    span.Elements.push_back(symbol);
            }
        r.Layers.push_back(span);
    }
    if (!r.Layers.empty()) r.SubstrateTop = r.Layers.back().From;
}

// A result file's path as Summary.json gives it: relative to the result folder.
std::string InFolder(const Simulation& sim, const std::string& path) {
    // The slash belongs to the prefix, so that folder "out" does not match "out2/x.csv". A path
    // outside the folder is returned whole.
    const std::string folder = std::string(sim.Output.Directory) + "/";
    return path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
}

std::string Title(const BlockReport& r) {
    char text[300];
    // The energy is divided by 1000 for keV: 15000 is shown as 15 keV.
    std::snprintf(text, sizeof(text),
                  "%s %.4g keV, tilt %g deg, twist %g deg, %.3g cm^{-2}, %d ions",
                  r.Projectile.c_str(), r.Energy * 1e-3, r.Tilt, r.Twist, r.Dose, r.Ions);
    return text;
}

// The report must be finished when it comes here, because the list keeps a copy. Rewriting the
// files from the full list after each report means that a run stopped later still leaves the
// results up to its last published block.
void Publish(RunOutput& output, BlockReport& report) {
    PrintReport(std::cout, report);
    output.Reports.push_back(report);
    WriteSummaryJson(std::string(output.Directory) + "/Summary.json", output.Description,
                     output.Reports);
    WriteSummaryCsv(std::string(output.Directory) + "/Summary.csv", output.Reports);
    // The report as the console gave it, for `zorbex report` to show again.
    std::ostringstream text;
    text << "# Results of " << output.Description.ParameterFile << " (in " << output.Directory
         << "/)\n";
    for (const BlockReport& r : output.Reports) PrintReport(text, r);
    WriteResultFile(std::string(output.Directory) + "/Report.txt", text.str());
}
} // namespace

void DescribeRun(Simulation& sim, const char* parameterFile, int workers, const std::string& mode) {
    RunDescription& run = sim.Output.Description;
    run.Program = std::string("zorbex ") + ZORBEX_VERSION;
    run.ParameterFile = parameterFile;
    run.Seed1 = sim.Run.Seed1;
    run.Seed2 = sim.Run.Seed2;
    run.Workers = workers;
    run.Blocks = int(sim.Simulations.size());
    run.Mode = mode;
    run.Calibrated = sim.Run.Calibration != 0;
    run.RandomMedium = RandomMediumWord(sim.Run.RandomMedium);
    // Both lists are emptied before they are filled, so a second call does not repeat entries.
    run.MediumLayers.clear();
    for (size_t l = 0; l < sim.Model.Layers.size(); ++l)
        if (IsRandomMedium(sim.Run, sim.Model, int(l))) run.MediumLayers.push_back(int(l) + 1);
    run.Scales.clear();
    const int layers = int(sim.Model.Layers.size());
    const int species = int(sim.Model.Atoms.size());
    // Layers are indexed from 0 and species from 1, but the record numbers both from 1. Species
    // above N_ATOMS get no entry.
    for (int l = 0; l < layers; ++l)
        for (int s = 1; s <= species && s <= N_ATOMS; ++s) {
            // ElectronicScaleFor names the origin of the scale through this pointer and has to set
            // it for each pair, as strcmp cannot take null. Pairs with the origin "none" are not
            // recorded.
            const char* source = nullptr;
            const double scale = ElectronicScaleFor(sim.Model, sim.Run, l, s, &source);
            if (std::strcmp(source, "none") == 0) continue;
            run.Scales.push_back({l + 1, Symbol(sim, s), source, scale});
        }
    sim.Output.Reports.clear();
    // The run's record from its start: a run that never finishes its first block (ended by a
    // signal or an error) still leaves "complete": false to read.
    WriteSummaryJson(std::string(sim.Output.Directory) + "/Summary.json", run, sim.Output.Reports);
}

void PrintFinalReport(const RunOutput& output) {
    if (output.Reports.empty()) return;
    std::cout << "\n# Results of " << output.Description.ParameterFile << " (in "
              << output.Directory
              << "/: Summary.json, the tables Profile_*.csv, Joined_*.csv, Damage_*.csv and the "
                 "plots Profile_*.png, Joined_*.png)\n";
    for (const BlockReport& r : output.Reports) PrintReport(std::cout, r);
}

void StartBlockClock(RunOutput& output) {
    // The steady clock does not jump when the system time is changed. Without a new call for the
    // next block, its seconds would include the block before.
    output.BlockStart = std::chrono::steady_clock::now();
}

// The file is read on the first call and kept in sim.Output. The flag is set before reading, so a
// run without a SIMSFile does not try again and gets an empty profile, which callers test for. A
// file that cannot be read ends the run.
const std::vector<std::pair<double, double>>& MeasuredProfile(Simulation& sim) {
    std::vector<std::pair<double, double>>& measured = sim.Output.Measured;
    if (!sim.Output.MeasuredRead) {
        sim.Output.MeasuredRead = true;
        std::string name = sim.Run.SIMSFile;
        if (!name.empty() && name.back() == ' ') name.pop_back(); // the text reader's blank
        std::string why;
        if (!name.empty() && !ReadMeasuredProfile(name, measured, why))
            Fatal(ExitCode::kCannotOpen, "# Error: SIMSFile[ %s: %s", name.c_str(), why.c_str());
    }
    return measured;
}

void ReportBlock(Simulation& sim, int number) {
    BlockReport r;
    r.Number = r.FirstBlock = r.LastBlock = number;
    const std::vector<int> species = DistinctProjectiles(sim.Block);
    r.Projectile = Formula(sim, species);
    r.Energy = sim.Block.Energy;
    r.Tilt = sim.Block.Tha;
    r.Twist = sim.Block.Phi;
    r.Dose = sim.Block.Dose;
    r.Ions = sim.Block.NumberOfImplants;
    r.Temperature = sim.Block.Temperature;
    r.RareEvent = sim.Block.RareEvent;
    // IonNumber stands one ahead of the ions accounted: 1001 means 1000.
    r.Accounted = sim.Tally.IonNumber - 1;
    // Sixteen hexadecimal digits and the terminating null. Leading zeros are kept, so fingerprints
    // have the same length and compare as text.
    char digits[17];
    std::snprintf(digits, sizeof(digits), "%016llx", (unsigned long long)sim.Tally.Fingerprint);
    r.Fingerprint = digits;
    r.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sim.Output.BlockStart)
            .count();
    r.Window = sim.Output.Window;
    r.SlavesLost = sim.Output.SlavesLost;
    r.Warnings = WarningCount();
    std::vector<PlotCurve> curves;
    for (int p : species) {
        const Hist& hist = sim.Tally.Histograms[p];
        // These rows are the common source of the table, the fit, the lateral figures, the layer
        // doses and the curve of this species.
        const std::vector<ProfileRow> rows =
            ProfileRows(hist, sim.Run.FullDoseOutput, r.Accounted, sim.Block.NumberOfImplants);
        const std::string table = Output(sim, "%s/Profile_%02d_%s.csv", number, Symbol(sim, p));
        WriteProfileCsv(table, rows,
                        OneRecordConcentration(hist, sim.Run.FullDoseOutput, r.Accounted,
                                               sim.Block.NumberOfImplants));
        // SpeciesFigures returns a whole new report, so it has to come before the steps that add
        // to s. The lateral and fit files are written from s, after LateralFigures and FitProfile
        // have filled it.
        SpeciesReport s = SpeciesFigures(sim.Tally.RangeTallies[p], rows);
        s.Species = p;
        s.Symbol = Symbol(sim, p);
        s.Atoms = AtomsPerProjectile(sim.Block, p);
        s.Dose = hist.Dose;
        const RangeTally& tally = sim.Tally.RangeTallies[p];
        SetShapeErrors(s, tally.EffectiveRecords());
        FitProfile(s, rows);
        LateralFigures(s, tally, rows);
        const std::string lateral = Output(sim, "%s/Lateral_%02d_%s.csv", number, Symbol(sim, p));
        WriteLateralCsv(lateral, rows, s);
        r.Files.push_back(InFolder(sim, lateral));
        // A profile without a fit gets no file and no entry in the list of files.
        if (s.Fit.Fitted) {
            const std::string fit = Output(sim, "%s/Fit_%02d_%s.csv", number, Symbol(sim, p));
            WriteFitCsv(fit, rows, s.Fit);
            r.Files.push_back(InFolder(sim, fit));
        }
        r.BinWidth = BinWidth(rows);
        // The share of the dose that stayed in the target: a dose of 1e15 with 950 implanted of a
        // total of 1000 gives 9.5e14. An empty tally gives 0 instead of a division by zero.
        s.Retained = tally.Total() > 0.0 ? hist.Dose * tally.Implanted / tally.Total() : 0.0;
        // The measured profile is compared with the first species alone, though the plot shows it
        // beside all the curves.
        if (p == species.front() && !MeasuredProfile(sim).empty())
            CompareWithMeasured(s, rows, MeasuredProfile(sim));
        // The layers are the same for all species, so they are described once, before LayerDoses
        // needs them.
        if (r.Layers.empty()) DescribeLayers(sim, r);
        s.LayerDose = LayerDoses(rows, r.Layers, s.Retained);
        r.Species.push_back(s);
        r.Files.push_back(InFolder(sim, table));
        curves.push_back(CurveOf(table, s.Symbol, rows));
    }
    // The factor 1e-24 below converts a density per cubic centimetre to one per cubic angstrom:
    // 5e22 becomes 0.05.
    r.HasDamage = true;
    // The launch draws y within WindowB and z within WindowA.
    r.Damage = DamageFigures(sim.Tally.DamageMap.Accumulated, sim.Run.AmorphizationDensity * 1e-24,
                             sim.Block.WindowB, sim.Block.WindowA);
    const std::string damage = Output(sim, "%s/Damage_%02d.csv", number);
    WriteDamageCsv(damage, r.Damage);
    r.Files.push_back(InFolder(sim, damage));
    // The base name has no extension; the .png and .ps files are listed under it.
    const std::string plot = Output(sim, "%s/Profile_%02d", number);
    PlotProfiles(plot, Title(r), curves, Boundaries(sim), MeasuredProfile(sim));
    r.Files.push_back(InFolder(sim, plot + ".png"));
    r.Files.push_back(InFolder(sim, plot + ".ps"));
    Publish(sim.Output, r);
}

void ReportGroup(Simulation& sim, int group, int first, int last,
                 const std::vector<JoinedProfile>& profiles) {
    BlockReport r;
    r.Group = true;
    r.Number = group;
    r.FirstBlock = first;
    r.LastBlock = last;
    r.Warnings = WarningCount();
    // The zones' reports give the beam and the fractions (weighted by their doses).
    std::vector<const BlockReport*> zones;
    // Earlier group reports are passed over, since their doses already contain those of their
    // blocks. The pointers stay valid because nothing is added to Reports before Publish at the
    // end.
    for (const BlockReport& b : sim.Output.Reports)
        if (!b.Group && b.Number >= first && b.Number <= last) zones.push_back(&b);
    // Dose, ions and time add up over the zones, while projectile, energy, angles and temperature
    // are those of the last zone. Zones of 1e14 and 5e14 give a dose of 6e14.
    for (const BlockReport* z : zones) {
        r.Dose += z->Dose;
        r.Ions += z->Ions;
        r.Accounted += z->Accounted;
        r.Seconds += z->Seconds;
        r.Projectile = z->Projectile;
        r.Energy = z->Energy;
        r.Tilt = z->Tilt;
        r.Twist = z->Twist;
        r.Temperature = z->Temperature;
        r.RareEvent = z->RareEvent;
    }
    std::vector<PlotCurve> curves;
    for (const JoinedProfile& joined : profiles) {
        const std::string table =
            Output(sim, "%s/Joined_%02d_%s.csv", group, Symbol(sim, joined.Species));
        WriteProfileCsv(table, joined.Rows, joined.OneRecord);
        SpeciesReport s = ProfileFigures(joined.Rows);
        s.Retained = 0.0; // what the zones retained (their files lack their deepest records)
        s.Species = joined.Species;
        s.Symbol = Symbol(sim, joined.Species);
        // The three fractions are averaged with the zone doses as weights: 0.02 of 1e15 and 0.05
        // of 2e15 give 1.2e14 / 3e15 = 0.04. The loop adds up the products and the division
        // follows. Zones without this species add nothing.
        double weight = 0.0;
        for (const BlockReport* z : zones)
            for (const SpeciesReport& zs : z->Species) {
                if (zs.Species != joined.Species) continue;
                s.Atoms = zs.Atoms;
                s.Dose += zs.Dose;
                s.Records += zs.Records;
                s.Retained += zs.Retained;
                s.Backscattered += zs.Backscattered * zs.Dose;
                s.Transmitted += zs.Transmitted * zs.Dose;
                s.NotFollowed += zs.NotFollowed * zs.Dose;
                weight += zs.Dose;
            }
        // When no zone has a dose of this species there is nothing to average, and the division is
        // left out.
        if (weight > 0.0) {
            s.Backscattered /= weight;
            s.Transmitted /= weight;
            s.NotFollowed /= weight;
        }
        // No curve yet means this is the first profile, the one compared with the measurement, as
        // in ReportBlock.
        if (curves.empty() && !MeasuredProfile(sim).empty())
            CompareWithMeasured(s, joined.Rows, MeasuredProfile(sim));
        if (r.Layers.empty()) DescribeLayers(sim, r);
        // The retained dose must be summed over the zones before this call, which takes it as an
        // argument.
        s.LayerDose = LayerDoses(joined.Rows, r.Layers, s.Retained);
        r.BinWidth = BinWidth(joined.Rows);
        FitProfile(s, joined.Rows);
        if (s.Fit.Fitted) {
            const std::string fit =
                Output(sim, "%s/JoinedFit_%02d_%s.csv", group, Symbol(sim, joined.Species));
            WriteFitCsv(fit, joined.Rows, s.Fit);
            r.Files.push_back(InFolder(sim, fit));
        }
        r.Species.push_back(s);
        r.Files.push_back(InFolder(sim, table));
        curves.push_back(CurveOf(table, s.Symbol, joined.Rows));
    }
    const std::string plot = Output(sim, "%s/Joined_%02d", group);
    PlotProfiles(plot, Title(r) + " (zones joined)", curves, Boundaries(sim), MeasuredProfile(sim));
    r.Files.push_back(InFolder(sim, plot + ".png"));
    r.Files.push_back(InFolder(sim, plot + ".ps"));
    Publish(sim.Output, r);
}
