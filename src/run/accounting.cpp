/*
 * Turns the particles of a finished ion into the block's running results and prints the console
 * text around them. RecordIon passes over Finished for the fingerprint, range tallies, lateral
 * images and console lines, then calls AccountForNextIon, which fills the depth histograms in a
 * second pass and closes the ion in the damage map. They share sim.Tally, whose IonNumber must
 * stay at the current ion until RecordIon's last statement, since checkpoints and saved files use
 * it.
 */
#include "run/accounting.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include "damage/damage.h"
#include "run/blocks.h"
#include "run/progress.h"
#include "stats/hist.h"
#include "stats/pearson.h"
#include "stats/plots.h"
#include "stats/profiles.h"
#include "stats/range_tally.h"
#include "structure/particle_fields.h"
#include "support/console.h"
#include "support/constants.h"
#include "support/frame.h"

namespace {
// Lengths arrive in Å and are printed in nm. The precision is put back after the weight and the
// path because std::setprecision persists on the stream, whereas std::setw lapses after one item.
void WriteIonLine(std::ostream& os, unsigned int number, double depth, double weight, double path,
                  double time, int state) {
    // Formatted apart with %g because the stream is in fixed notation, where 3e-13 at 4 decimals
    // would print as 0.0000.
    char timeText[40];
    std::snprintf(timeText, sizeof(timeText), " %15g ", time);
    os << Style::Blue << Style::Bold << std::setw(7) << number << Style::Reset << std::setw(15)
       << depth * phys::kNmPerAngstrom;
    const std::streamsize precision = os.precision();
    os << std::setw(15) << std::setprecision(10) << weight << std::setprecision(precision)
       << std::setw(15) << std::setprecision(4) << path * phys::kNmPerAngstrom
       << std::setprecision(precision) << " " << timeText;
    if (state != kImplantedIon) os << Style::Red << StateName(state) << Style::Reset;
    os << "\n";
}

// FNV-1a over the bytes of the fields that travel (the master sees nothing else).
struct ParticleDigest {
    uint64_t& h;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        // Unsigned arithmetic wraps modulo 2^64, as the hash requires. Each step builds on the
        // previous result, so the order of fields and particles matters.
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void Byte(const uint8_t& b) { Add(&b, 1); }
    void Double(const double& d) { Add(&d, sizeof d); }
    void Int(const int& i) { Add(&i, sizeof i); }
    void Short(const int16_t& s) { Add(&s, sizeof s); }
    void Counter(const int& c) { Add(&c, sizeof c); }
    // Leaves the hash unchanged, so a difference in such a field does not alter the fingerprint.
    void Kept(const double&) {}
};

// Particles in other states get no histogram entry or console line, but still enter RecordIon's
// fingerprint and cascade time.
bool IsIonRecord(int state) {
    return state == kBackScattered || state == kImplantedIon || state == kOutsideIon ||
           state == kIonNotFollowed;
}
} // namespace

bool AccountHistograms(Simulation& sim) {
    const RunParameters& run = sim.Run;
    Tallies& tally = sim.Tally;
    std::vector<Particle>& finished = sim.Ion.Finished;
    for (const auto& node : finished) {
        const Particle& q = node;
        if (!IsIonRecord(q.State)) continue;
        const double depth = ProjectX(sim.Model.Axes, q.Abs);
        // An ion not followed to its end lies at no depth of the profile.
        tally.Histograms[q.Species].Add(depth, q.Weight, run.REType ? q.Path : depth,
                                        q.State == kOutsideIon || q.State == kIonNotFollowed);
    }
    // Decided after the loop, so a checkpoint's Compute and splitting depths already include this
    // ion.
    const bool checkpoint = IsCheckpoint(tally.IonNumber, run.REInterval, run.REThreshold);
    if (checkpoint)
        for (int p : DistinctProjectiles(sim.Block)) {
            Hist& hist = tally.Histograms[p];
            hist.Compute();
            if (sim.Block.RareEvent) hist.UpdateSplitDepths();
        }
    return checkpoint;
}

bool AccountForNextIon(Simulation& sim, const char* damageFolder) {
    const bool checkpoint = AccountHistograms(sim);
    const std::vector<Particle>& finished = sim.Ion.Finished;
    if (!finished.empty()) {
        // The entry point is taken from the first record; with no finished particles EndIon is not
        // called.
        const Vector& entry = finished.front().Org;
        sim.Tally.DamageMap.EndIon(entry.y, entry.z, damageFolder);
    }
    return checkpoint;
}

unsigned int RecordIon(Simulation& sim) {
    const RunParameters& run = sim.Run;
    const Frame& axes = sim.Model.Axes;
    const char* folder = sim.Output.Directory;
    Tallies& tally = sim.Tally;
    std::vector<Particle>& finished = sim.Ion.Finished;
    double t = 0.0; // the largest particle time seen: the cascade time
    ParticleDigest digest{tally.Fingerprint};
    for (const auto& node : finished) {
        const Particle& q = node;
        VisitParticleFields(q, digest);
        // Updated before the state filter, so particles that are not ion records count too. It is
        // a running maximum: ion records with times 2, 5 and 3 print 2, 5 and 5.
        t = std::max(t, q.Time);
        if (!IsIonRecord(q.State)) continue;
        tally.CollisionCount += q.Collisions;
        tally.DistanceSum += q.Path;
        const double depth = ProjectX(axes, q.Abs);
        const Vector end = Transform(axes, q.Abs); // wafer frame, as the entry point
        tally.RangeTallies[q.Species].Add(q.State, depth, q.Weight, end.y - q.Org.y,
                                          end.z - q.Org.z);
        // The launch draws y within WindowB and z within WindowA: the images step by these
        // and tile the beam spot WinB (y) × WinA (z).
        AppendLateralImages(tally.Histograms3D[q.Species], end, q.Org, q.Weight, q.Path, run.WinB,
                            run.WinA, sim.Block.WindowB, sim.Block.WindowA,
                            q.State == kOutsideIon || q.State == kIonNotFollowed);
        ProgressBeforeOutput();
        WriteIonLine(std::cout, tally.IonNumber, depth, q.Weight, q.Path, t, q.State);
    }

    if (AccountForNextIon(sim, folder)) {
        for (int p : DistinctProjectiles(sim.Block)) {
            Hist& hist = tally.Histograms[p];
            if (run.REShow)
                WriteSplitDepths(folder, sim.Output.Windows.Splitting, hist, p, tally.IonNumber);
            // IonNumber starts at 1 and is not yet advanced, so here it equals the ions accounted,
            // this one included; EndSimulationBlock runs after the increment and passes IonNumber
            // - 1.
            SaveHisto(folder, hist, p, run.HSTFile, run.FullDoseOutput, tally.IonNumber,
                      sim.Block.NumberOfImplants);
            SaveHistoR(folder, hist, p, run.HSTFile);
            if (run.PearsonIV) WritePearsonIV(folder, hist, p);
        }
        if (run.ShowHisto1D)
            ShowFinalState1D(folder, sim.Output.Windows.Histogram, sim.Block.Projectiles,
                             run.HSTFile, run.GPInit, run.GPPlot, tally.IonNumber);
    }

    ProgressUpdate(tally.IonNumber);
    if (tally.IonNumber == 1) sim.Output.FirstIon = std::chrono::steady_clock::now();
    return ++tally.IonNumber;
}

void WriteIonTableHeader(std::ostream& os) {
    os << "\n" << Style::Blue;
    os << "    Ion      Depth (nm)    Stat weigth      Path (nm)    Cascade time (sec.)\n";
    os << " -----------------------------------------------------------------------------\n";
    os << Style::Reset;
    // These settings stay on the stream, and WriteIonLine's depth column relies on them.
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(4);
}

void WriteStatisticsSummary(Simulation& sim, std::ostream& os) {
    // From here on the general format at precision 4 (%.4g), for the rest of the process.
    // (Setting the scientific flag beside the fixed one would mean hexadecimal floats.)
    os.unsetf(std::ios::floatfield);
    // EndSimulationBlock has already divided both sums by CollisionCount, so these are means per
    // collision; calling this earlier would print totals.
    const long double MD = sim.Tally.DistanceSum, NS = sim.Tally.Engine.NSimSum;
    os << "\n";
    os << "Mean Distance     = " << MD << " (A)\n";
    // Mean atoms over the volume of a cylinder of the interaction radius and mean path length, in
    // Å^-3; 1e24 converts to cm^-3. With NS = 1, radius 2 and MD = 2 this is 1 / 25.13 = 0.03979,
    // printed as 3.979e+22.
    os << "Effective density = "
       << NS / (phys::kPi * sim.Run.InteractionRadius * sim.Run.InteractionRadius * MD) * 1e24
       << " at/cm^3 (aprox.)\n";
    os << "NSimMean          = " << NS << " at/col\n";
    os << "NColMean          = " << double(sim.Tally.CollisionCount) / sim.Block.NumberOfImplants
       << " col/cascade\n";
    os << "RotationMean      = " << double(sim.Tally.RotationCount) / sim.Tally.CollisionCount
       << " rot/total_iterations\n\n";
    os << "Simultaneous col. = " << sim.Tally.Engine.SimultaneousCollisions << " vs "
       << sim.Tally.CollisionCount << " total collisions ("
       << float(sim.Tally.Engine.SimultaneousCollisions) / float(sim.Tally.CollisionCount) * 100
       << " %)\n";
}
