#include "run/blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "damage/damage.h"
#include "run/accounting.h"
#include "run/results.h"
#include "stats/hist.h"
#include "stats/pearson.h"
#include "stats/plots.h"
#include "stats/profiles.h"
#include "stats/range_tally.h"
#include "stats/varhst.h"
#include "stopping/nonlocal.h"
#include "structure/thermal.h"
#include "support/atomic_file.h"
#include "support/constants.h"
#include "support/fatal.h"
#include "support/frame.h"

std::vector<int> DistinctProjectiles() {
    std::vector<int> species;
    for (int p : ProjectileList) {
        if (p == 0) break;
        if (std::find(species.begin(), species.end(), p) == species.end()) species.push_back(p);
    }
    return species;
}

int AtomsPerProjectile(int species) {
    int atoms = 0;
    for (int p : ProjectileList) {
        if (p == 0) break;
        if (p == species) ++atoms;
    }
    return atoms;
}

void CopyBlockValues(Simulation& sim, const SimulationBlock& block) {
    std::memcpy(ProjectileList, block.Projectiles, sizeof(ProjectileList));
    std::memcpy(sim.DoseDistribution, block.DoseDistribution, sizeof(sim.DoseDistribution));
    sim.DoseSplitting = block.DoseSplitting;
    sim.CurrentSpecies = block.DefaultSpecies;
    sim.Energy = block.ENERGY;
    sim.Miller = block.Miller;
    sim.DIR = block.DIR;
    sim.Tha = block.Tha;
    sim.Phi = block.Phi;
    sim.Divergence = block.Divergence;
    sim.NumberOfImplants = block.NumberOfImplants;
    sim.Dose = block.Dose;
    sim.Temperature = block.Temperature;
    sim.RareEvent = block.RareEvent;
    CurrentRS0 = block.RS0[0];
    std::memcpy(LayerRS0, block.RS0, sizeof(LayerRS0));
}

void BeginSimulationBlock(Simulation& sim, const SimulationBlock& block, int index) {
    CopyBlockValues(sim, block);

    if (sim.Miller == 0) {
        const double theta = sim.Tha * phys::kPi / 180.0, phi = sim.Phi * phys::kPi / 180.0;
        sim.DIR = std::cos(theta) * Axes[0] + std::sin(theta) * std::sin(phi) * Axes[1] +
                  std::sin(theta) * std::cos(phi) * Axes[2];
    }
    sim.Engine.LaunchDirection = sim.DIR;
    MakeThermalTables(ThermalTable, Atoms, sim.Therm ? sim.Temperature : -1.0);

    if (ProjectileList[0] == 0) ProjectileList[0] = sim.CurrentSpecies;
    sim.ComponentCount = 0;
    while (sim.ComponentCount < N_ATOMS && ProjectileList[sim.ComponentCount] != 0)
        ++sim.ComponentCount;
    // Each species holds the dose times its atoms per projectile (two F of BF2: twice the
    // dose).
    for (int p : DistinctProjectiles()) {
        Histograms[p].Initialize(sim.RareEvent, sim.MaxDepth, sim.Dose * AtomsPerProjectile(p));
        Histograms3D[p].Ions.Clear();
        RangeTallies[p].Reset();
    }
    if (Histograms[sim.CurrentSpecies].Levels == 0) sim.pE = 0.0; // energy splits off

    sim.CollisionCount = 0;
    sim.PartnersFound = 0;
    sim.RotationCount = 0;
    sim.DistanceSum = 0.0L;
    sim.Fingerprint = kFingerprintStart;
    NSimSum = 0.0L;
    sim.IonNumber = 1;
    // Real ions represented by one simulated ion: the dose over the area (1 cm² = 1e16 Å²).
    sim.WEffective = sim.Dose * sim.ImplantationArea / (sim.NumberOfImplants * 1e16);
    TheDamage.BeginBlock(sim.Dose, sim.ImplantationArea, sim.LevelOfSimulation,
                         sim.RecombinationFactor, sim.KinchinPeaseConstant,
                         sim.AmorphizationDensity * 1e-24, sim.CutOffEnergy, sim.DisplacementEnergy,
                         sim.WinA, sim.WinB, index - 1, sim.PreviousDamageFile);
    const double side = std::sqrt(sim.ImplantationArea);
    sim.WindowA = std::min(sim.WinA, side);
    sim.WindowB = std::min(sim.WinB, side);
    if (sim.Verbose) {
        std::cout << "\tDose             = " << sim.Dose << "\n";
        std::cout << "\tN                = " << sim.NumberOfImplants << "\n";
        std::cout << "\tImplantationArea = " << sim.ImplantationArea << "\n";
        std::cout << "\tWEffective       = " << sim.WEffective << "\n";
        std::cout << "\tNEffective       = " << sim.NumberOfImplants * sim.WEffective << "\n";
    }
    WriteIonTableHeader(std::cout);
    StartBlockClock();
}

void EndSimulationBlock(Simulation& sim, int number) {
    sim.DistanceSum = sim.DistanceSum / sim.CollisionCount;
    NSimSum = NSimSum / sim.CollisionCount;
    if (sim.Verbose) WriteStatisticsSummary(sim, std::cout);
    TheDamage.Write(sim.ASCII != 0);
    char name[300];
    std::snprintf(name, sizeof(name), "%s%02d", sim.HSTFile, number);
    for (int p : DistinctProjectiles()) {
        sim.CurrentSpecies = p;
        Hist& hist = Histograms[p];
        hist.Compute();
        if (sim.PearsonIV) WritePearsonIV(hist, p);
        if (sim.REShow) WriteSplitDepths(hist, p, sim.IonNumber);
        // The ions accounted: all of the block's, or those before an interrupt.
        SaveHisto(hist, p, name, sim.FullDoseOutput, sim.IonNumber - 1, sim.NumberOfImplants);
        if (sim.Verbose) PrintHistCounts(hist, p);
        WriteHisto3D(Histograms3D[p], p, hist.Dose, sim.WinB * sim.WinA, sim.ASCII);
        if (sim.ASCII) WriteCoordinates(Histograms3D[p], p, hist.Dose);
    }
    ReportBlock(sim, number);
    TheSTP.Release(); // the next block prepares its stopping tables again
    if (sim.PAUSE != 0) std::cin >> sim.PAUSE;
}

namespace {
struct ProfileHeader {
    char marker = '#';
    int ions = 0;
    double realIons = 0.0;
    int virtualIons = 0;
    double outside = 0.0;
};

// Reads a block's profile of species p into `profile` (second column, at most `rows` rows) and
// the half-widths of its error bands into `errors` (0 for an empty bin); returns its depth
// range (nm), or 0 when the file is missing, short or has no range. `oneRecord` gets the
// concentration one record gives (the smallest error²/concentration of its bins).
double ReadProfile(const char* path, int rows, VarHist1D& profile, ProfileHeader& header,
                   const char* label, VarHist1D& errors, double& oneRecord) {
    profile = VarHist1D();
    errors = VarHist1D();
    oneRecord = 0.0;
    std::cout << "Reading ... " << path << "\n";
    std::ifstream in(path);
    if (!in) {
        std::cerr << "Error\n";
        std::cerr << "# JoinSplitting: " << path << " cannot be read; taken as empty\n";
        return 0.0;
    }
    ProfileHeader h;
    if (!(in >> h.marker >> h.ions >> h.realIons >> h.virtualIons >> h.outside)) {
        std::cerr << "# JoinSplitting: " << path << " has no header; taken as empty\n";
        return 0.0;
    }
    header = h;
    std::cout << h.marker << " " << h.ions << " " << h.realIons << " " << h.virtualIons << " "
              << h.outside << "\n";
    int read = 0;
    double last = 0.0, values[4];
    while (read < rows && in >> values[0] >> values[1] >> values[2] >> values[3]) {
        if (read < kVarBins) {
            profile.Bins[read] = float(values[1]);
            if (values[1] > 0.0) {
                const double error = 0.5 * (values[3] - values[2]);
                errors.Bins[read] = float(error);
                const double one = error * error / values[1];
                if (oneRecord == 0.0 || one < oneRecord) oneRecord = one;
            }
        }
        last = values[0];
        ++read;
    }
    std::cout << label << last << " ) N=" << read - 1 << "\n";
    if (read < kVarBins) {
        std::cerr << "# JoinSplitting: " << path << " holds " << read << " rows of " << kVarBins
                  << "; taken as empty\n";
        profile = VarHist1D();
        errors = VarHist1D();
        return 0.0;
    }
    const double range = last * 100.0 / 99.0;
    if (!(range > 0.0)) {
        std::cerr << "# JoinSplitting: " << path << " has no depth range; left out\n";
        profile = VarHist1D();
        errors = VarHist1D();
        return 0.0;
    }
    profile.Set(0.0f, float(range));
    errors.Set(0.0f, float(range));
    return range;
}

} // namespace

std::vector<int> ProjectileSpecies(const SimulationBlock& block) {
    std::vector<int> species;
    for (int p : block.Projectiles) {
        if (p == 0) break;
        if (std::find(species.begin(), species.end(), p) == species.end()) species.push_back(p);
    }
    if (species.empty()) species.push_back(block.DefaultSpecies);
    return species;
}

void JoinSplitting(Simulation& sim) {
    List<SimulationBlock> blocks = Simulations; // header copy: its cursor walks
    auto* node = blocks.NumberOfElements() ? blocks.First() : nullptr;
    int b = 1, g = 1;
    // The running sum of each species, and beside it the error bands (added in quadrature,
    // for the tables of joined groups) and the concentration of one record.
    VarHist1D running[N_ATOMS], zone, errors[N_ATOMS], zoneErrors;
    double D1[N_ATOMS] = {}, oneRecord[N_ATOMS] = {};
    ProfileHeader header;
    char path[700];
    for (; node; ++g) {
        const int first = b;
        for (int p : ProjectileSpecies(node->Data)) {
            std::snprintf(path, sizeof(path), "%s/.%s%02d_%02d", OutputDirectory, sim.HSTFile, b,
                          p);
            D1[p] = ReadProfile(path, kVarBins, running[p], header, "Profile 1 (Prof= ", errors[p],
                                oneRecord[p]);
        }
        while (node->Data.DoseSplitting == 1) {
            node = blocks.Next();
            ++b;
            if (node == nullptr)
                Fatal(ExitCode::kUnclosedZones, "# Error en MAINLOOP.CPP: JoinSplitting()");
            for (int p : ProjectileSpecies(node->Data)) {
                std::snprintf(path, sizeof(path), "%s/.%s%02d_%02d", OutputDirectory, sim.HSTFile,
                              b, p);
                double one = 0.0;
                double D2 = ReadProfile(path, kVarBins + 1, zone, header, "Perfil 2 (Prof= ",
                                        zoneErrors, one);
                if (D2 <= 0.0) continue;
                oneRecord[p] = std::max(oneRecord[p], one);
                if (D1[p] <= 0.0) { // nothing joined yet for p: the zone starts the sum
                    running[p] = zone;
                    errors[p] = zoneErrors;
                    D1[p] = D2;
                    continue;
                }
                // Both profiles to the larger range (the integrals are kept), then summed.
                if (D1[p] > D2) {
                    zone.Rebin(0.0f, float(D1[p]));
                    zoneErrors.Rebin(0.0f, float(D1[p]));
                } else {
                    running[p].Rebin(0.0f, float(D2));
                    errors[p].Rebin(0.0f, float(D2));
                    D1[p] = D2;
                }
                for (int i = 0; i < kVarBins; ++i) {
                    running[p].Bins[i] += zone.Bins[i];
                    errors[p].Bins[i] = std::hypot(errors[p].Bins[i], zoneErrors.Bins[i]);
                }
            }
        }
        std::vector<JoinedProfile> joined;
        for (int p : ProjectileSpecies(node->Data)) {
            std::snprintf(path, sizeof(path), "%s/%s%02d_%02d", OutputDirectory, sim.HSTFile, g, p);
            std::cout << "Writting ... " << path << "\n";
            int last = 0;
            for (int i = 1; i < kVarBins; ++i)
                if (running[p].Bins[i] != 0.0f) last = i;
            std::ostringstream out;
            out << header.marker << " " << header.ions << " " << header.realIons << " "
                << header.virtualIons << " " << header.outside << "\n";
            const double width = D1[p] / kVarBins;
            for (int i = 0; i <= last; ++i) out << i * width << " " << running[p].Bins[i] << "\n";
            out << "# The two first numbers after the # means:\n";
            out << "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n";
            out << "# Next numbers are:\n";
            out << "#  Depth(nm), Conc. (at/cm^3)\n";
            WriteResultFile(path, out.str());
            JoinedProfile profile;
            profile.Species = p;
            profile.OneRecord = oneRecord[p];
            for (int i = 0; i < kVarBins; ++i) {
                const double c = running[p].Bins[i], e = errors[p].Bins[i];
                profile.Rows.push_back({i * width, c, std::max(c - e, 0.0), c + e, c == 0.0});
            }
            joined.push_back(profile);
        }
        if (b > first) ReportGroup(sim, g, first, b, joined); // zones were joined
        node = blocks.Next();
        ++b;
    }
    std::cout << std::flush;
}
