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

void CopyBlockValues(BlockState& state, const SimulationBlock& block, int index) {
    state.Index = index;
    std::memcpy(state.Projectiles, block.Projectiles, sizeof(state.Projectiles));
    std::memcpy(state.DoseDistribution, block.DoseDistribution, sizeof(state.DoseDistribution));
    std::memcpy(state.RS0, block.RS0, sizeof(state.RS0));
    state.DoseSplitting = block.DoseSplitting;
    state.FreshTarget = block.FreshTarget;
    state.ContinuesZone = block.ContinuesZone;
    state.DefaultSpecies = block.DefaultSpecies;
    state.Energy = block.ENERGY;
    state.Miller = block.Miller;
    state.DIR = block.DIR;
    state.Tha = block.Tha;
    state.Phi = block.Phi;
    state.Divergence = block.Divergence;
    state.NumberOfImplants = block.NumberOfImplants;
    state.Dose = block.Dose;
    state.Temperature = block.Temperature;
    state.RareEvent = block.RareEvent;
    if (state.Projectiles[0] == 0) state.Projectiles[0] = state.DefaultSpecies;
    state.ComponentCount = 0;
    while (state.ComponentCount < N_ATOMS && state.Projectiles[state.ComponentCount] != 0)
        ++state.ComponentCount;
}

void BeginSimulationBlock(Simulation& sim, const SimulationBlock& block, int index,
                          bool simulates) {
    BlockState& state = sim.Block;
    const RunParameters& run = sim.Run;
    CopyBlockValues(state, block, index);

    if (state.Miller == 0) {
        const Vector* axes = sim.Model.Axes.Axes;
        const double theta = state.Tha * phys::kPi / 180.0, phi = state.Phi * phys::kPi / 180.0;
        state.DIR = std::cos(theta) * axes[0] + std::sin(theta) * std::sin(phi) * axes[1] +
                    std::sin(theta) * std::cos(phi) * axes[2];
    }
    MakeThermalTables(sim.Tables.Thermal, sim.Model.Atoms, run.Therm ? state.Temperature : -1.0);

    // Each species holds the dose times its atoms per projectile (two F of BF2: twice the
    // dose).
    Tallies& tally = sim.Tally;
    for (int p : DistinctProjectiles(state)) {
        tally.Histograms[p].Initialize(state.RareEvent, run.MaxDepth,
                                       state.Dose * AtomsPerProjectile(state, p));
        tally.Histograms3D[p].Ions.Clear();
        tally.RangeTallies[p].Reset();
    }
    // Energy splits need splitting levels.
    state.pE = tally.Histograms[state.DefaultSpecies].Levels == 0 ? 0.0 : run.pE;
    state.EnergySigma =
        run.EnergyPercentage != 0.0 ? run.EnergyPercentage * state.Energy / 100.0 : run.EnergySigma;

    tally.CollisionCount = 0;
    tally.RotationCount = 0;
    tally.DistanceSum = 0.0L;
    tally.Fingerprint = kFingerprintStart;
    tally.Engine.NSimSum = 0.0L;
    tally.IonNumber = 1;
    sim.Ion.PartnersFound = 0;
    // Real ions represented by one simulated ion: the dose over the area (1 cm² = 1e16 Å²).
    state.WEffective = state.Dose * run.ImplantationArea / (state.NumberOfImplants * 1e16);
    // Blocks carry the damage from one to the next (sequential implants into one wafer); a
    // block that asks for a fresh target starts without it, and one that starts on damage says
    // so (the zones of a split block continue on each other's by design).
    if (state.FreshTarget && index > 0) tally.DamageMap.Restart();
    const double damaged = tally.DamageMap.HighestFraction();
    if (index > 0 && !state.FreshTarget && !state.ContinuesZone && damaged > 0.0 &&
        run.PreviousDamageFile[0] == '\0')
        std::cout << "# Block " << index + 1 << " starts on the damage the blocks before it left "
                  << "(cells up to " << 100.0 * damaged << " % amorphous); FreshTarget On starts "
                  << "it from an undamaged target" << std::endl;
    tally.DamageMap.BeginBlock(
        state.Dose, run.ImplantationArea, run.LevelOfSimulation, run.RecombinationFactor,
        run.KinchinPeaseConstant, run.AmorphizationDensity * 1e-24, run.CutOffEnergy,
        run.DisplacementEnergy, run.WinA, run.WinB, index - 1, run.PreviousDamageFile);
    const double side = std::sqrt(run.ImplantationArea);
    state.WindowA = std::min(run.WinA, side);
    state.WindowB = std::min(run.WinB, side);
    if (simulates) PrepareBlockTables(sim.Tables, sim.Model, state, run);
    if (run.Verbose) {
        std::cout << "\tDose             = " << state.Dose << "\n";
        std::cout << "\tN                = " << state.NumberOfImplants << "\n";
        std::cout << "\tImplantationArea = " << run.ImplantationArea << "\n";
        std::cout << "\tWEffective       = " << state.WEffective << "\n";
        std::cout << "\tNEffective       = " << state.NumberOfImplants * state.WEffective << "\n";
    }
    WriteIonTableHeader(std::cout);
    StartBlockClock(sim.Output);
}

void EndSimulationBlock(Simulation& sim, int number) {
    const RunParameters& run = sim.Run;
    Tallies& tally = sim.Tally;
    const char* folder = sim.Output.Directory;
    tally.DistanceSum = tally.DistanceSum / tally.CollisionCount;
    tally.Engine.NSimSum = tally.Engine.NSimSum / tally.CollisionCount;
    if (run.Verbose) WriteStatisticsSummary(sim, std::cout);
    tally.DamageMap.Write(folder, run.ASCII != 0);
    char name[300];
    std::snprintf(name, sizeof(name), "%s%02d", run.HSTFile, number);
    for (int p : DistinctProjectiles(sim.Block)) {
        Hist& hist = tally.Histograms[p];
        hist.Compute();
        if (run.PearsonIV) WritePearsonIV(folder, hist, p);
        if (run.REShow)
            WriteSplitDepths(folder, sim.Output.Windows.Splitting, hist, p, tally.IonNumber);
        // The ions accounted: all of the block's, or those before an interrupt.
        SaveHisto(folder, hist, p, name, run.FullDoseOutput, tally.IonNumber - 1,
                  sim.Block.NumberOfImplants);
        if (run.Verbose) PrintHistCounts(hist, p);
        WriteHisto3D(folder, tally.Histograms3D[p], p, hist.Dose, run.WinB * run.WinA, run.ASCII);
        if (run.ASCII) WriteCoordinates(folder, tally.Histograms3D[p], p, hist.Dose);
    }
    ReportBlock(sim, number);
    sim.Tables.NonLocal.Release(); // the next block prepares its stopping tables again
    if (run.PAUSE != 0) std::cin >> sim.Run.PAUSE; // 0 answered: no more pauses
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

namespace {
// Writes the joined profile of a species (its file `path`, the layout of a block's profile) and
// returns it with its error bands.
JoinedProfile WriteJoinedProfile(const char* path, int p, const VarHist1D& running,
                                 const VarHist1D& errors, double range, double oneRecord,
                                 const ProfileHeader& header) {
    std::cout << "Writting ... " << path << "\n";
    int last = 0;
    for (int i = 1; i < kVarBins; ++i)
        if (running.Bins[i] != 0.0f) last = i;
    std::ostringstream out;
    out << header.marker << " " << header.ions << " " << header.realIons << " "
        << header.virtualIons << " " << header.outside << "\n";
    const double width = range / kVarBins;
    for (int i = 0; i <= last; ++i) out << i * width << " " << running.Bins[i] << "\n";
    out << "# The two first numbers after the # means:\n";
    out << "#  Trajectories, Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n";
    out << "# Next numbers are:\n";
    out << "#  Depth(nm), Conc. (at/cm^3)\n";
    WriteResultFile(path, out.str());
    JoinedProfile profile;
    profile.Species = p;
    profile.OneRecord = oneRecord;
    for (int i = 0; i < kVarBins; ++i) {
        const double c = running.Bins[i], e = errors.Bins[i];
        profile.Rows.push_back({i * width, c, std::max(c - e, 0.0), c + e, c == 0.0,
                                e > 0.0 ? (c / e) * (c / e) : 0.0});
    }
    return profile;
}
} // namespace

void JoinSplitting(Simulation& sim) {
    const std::vector<SimulationBlock>& blocks = sim.Simulations;
    size_t next = 0; // the block after the group's last
    int b = 1, g = 1;
    // The running sum of each species, and beside it the error bands (added in quadrature,
    // for the tables of joined groups) and the concentration of one record.
    VarHist1D running[N_ATOMS], zone, errors[N_ATOMS], zoneErrors;
    double D1[N_ATOMS] = {}, oneRecord[N_ATOMS] = {};
    ProfileHeader header;
    char path[700];
    for (; next < blocks.size(); ++g) {
        const SimulationBlock* node = &blocks[next++];
        const int first = b;
        for (int p : ProjectileSpecies(*node)) {
            std::snprintf(path, sizeof(path), "%s/.%s%02d_%02d", sim.Output.Directory,
                          sim.Run.HSTFile, b, p);
            D1[p] = ReadProfile(path, kVarBins, running[p], header, "Profile 1 (Prof= ", errors[p],
                                oneRecord[p]);
        }
        while (node->DoseSplitting == 1) {
            ++b;
            if (next == blocks.size())
                Fatal(ExitCode::kUnclosedZones, "# Error en MAINLOOP.CPP: JoinSplitting()");
            node = &blocks[next++];
            for (int p : ProjectileSpecies(*node)) {
                std::snprintf(path, sizeof(path), "%s/.%s%02d_%02d", sim.Output.Directory,
                              sim.Run.HSTFile, b, p);
                double one = 0.0;
                double D2 = ReadProfile(path, kVarBins + 1, zone, header,
                                        "Perfil 2 (Prof= ", zoneErrors, one);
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
        for (int p : ProjectileSpecies(*node)) {
            std::snprintf(path, sizeof(path), "%s/%s%02d_%02d", sim.Output.Directory,
                          sim.Run.HSTFile, g, p);
            joined.push_back(
                WriteJoinedProfile(path, p, running[p], errors[p], D1[p], oneRecord[p], header));
        }
        if (b > first) ReportGroup(sim, g, first, b, joined); // zones were joined
        ++b;
    }
    std::cout << std::flush;
}
