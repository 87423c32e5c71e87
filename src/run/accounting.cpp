#include "run/accounting.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>

#include "damage/damage.h"
#include "stats/hist.h"
#include "stats/pearson.h"
#include "stats/plots.h"
#include "stats/profiles.h"
#include "stats/range_tally.h"
#include "run/blocks.h"
#include "run/particle_fields.h"
#include "run/progress.h"
#include "support/console.h"
#include "support/constants.h"
#include "support/frame.h"

namespace {
void WriteIonLine(std::ostream& os, unsigned int number, double depth, double weight, double path,
                  double time, int state) {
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
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void Byte(const uint8_t& b) { Add(&b, 1); }
    void Double(const double& d) { Add(&d, sizeof d); }
    void Int(const int& i) { Add(&i, sizeof i); }
    void Short(const int16_t& s) { Add(&s, sizeof s); }
    void Counter(const int& c) { Add(&c, sizeof c); }
    void Kept(const double&) {}
};

bool IsIonRecord(int state) {
    return state == kBackScattered || state == kImplantedIon || state == kOutsideIon ||
           state == kIonNotFollowed;
}
} // namespace

unsigned int RecordIon(Simulation& sim) {
    double t = 0.0; // the largest particle time seen: the cascade time
    ParticleDigest digest{sim.Fingerprint};
    for (auto* node = sim.Finished.NumberOfElements() ? sim.Finished.First() : nullptr; node;
         node = sim.Finished.Next()) {
        const Particle& q = node->Data;
        VisitParticleFields(q, digest);
        t = std::max(t, q.Time);
        if (!IsIonRecord(q.State)) continue;
        sim.CollisionCount += q.Collisions;
        sim.DistanceSum += q.Path;
        const double depth = ProjectX(q.Abs);
        sim.CurrentSpecies = q.Species;
        Histograms[q.Species].Add(depth, q.Weight, sim.REType ? q.Path : depth);
        RangeTallies[q.Species].Add(q.State, depth, q.Weight);
        // The launch draws y within WindowB and z within WindowA: the images step by these
        // and tile the beam spot WinB (y) × WinA (z).
        AppendLateralImages(Histograms3D[q.Species], Transform(q.Abs), q.Org, q.Weight, q.Path,
                            sim.WinB, sim.WinA, sim.WindowB, sim.WindowA);
        ProgressBeforeOutput();
        WriteIonLine(std::cout, sim.IonNumber, depth, q.Weight, q.Path, t, q.State);
    }

    if (IsCheckpoint(sim.IonNumber, sim.REInterval, sim.REThreshold)) {
        for (int p : DistinctProjectiles()) {
            sim.CurrentSpecies = p;
            Hist& hist = Histograms[p];
            hist.Compute();
            if (sim.RareEvent) hist.UpdateSplitDepths();
            if (sim.REShow) WriteSplitDepths(hist, p, sim.IonNumber);
            SaveHisto(hist, p, sim.HSTFile, sim.FullDoseOutput, sim.IonNumber,
                      sim.NumberOfImplants);
            SaveHistoR(hist, p, sim.HSTFile);
            if (sim.PearsonIV) WritePearsonIV(hist, p);
        }
        if (sim.ShowHisto1D) ShowFinalState1D(sim.HSTFile, sim.GPInit, sim.GPPlot, sim.IonNumber);
    }

    if (sim.Finished.NumberOfElements() > 0) {
        const Vector& entry = sim.Finished.Begin->Data.Org;
        TheDamage.EndIon(entry.y, entry.z);
    }
    ProgressUpdate(sim.IonNumber);
    return ++sim.IonNumber;
}

void WriteIonTableHeader(std::ostream& os) {
    os << "\n" << Style::Blue;
    os << "    Ion      Depth (nm)    Stat weigth      Path (nm)    Cascade time (sec.)\n";
    os << " -----------------------------------------------------------------------------\n";
    os << Style::Reset;
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(4);
}

void WriteStatisticsSummary(Simulation& sim, std::ostream& os) {
    // From here on the general format at precision 4 (%.4g), for the rest of the process.
    // (Setting the scientific flag beside the fixed one would mean hexadecimal floats.)
    os.unsetf(std::ios::floatfield);
    const long double MD = sim.DistanceSum, NS = NSimSum;
    os << "\n";
    os << "Mean Distance     = " << MD << " (A)\n";
    os << "Effective density = "
       << NS / (phys::kPi * sim.InteractionRadius * sim.InteractionRadius * MD) * 1e24
       << " at/cm^3 (aprox.)\n";
    os << "NSimMean          = " << NS << " at/col\n";
    os << "NColMean          = " << double(sim.CollisionCount) / sim.NumberOfImplants
       << " col/cascade\n";
    os << "RotationMean      = " << double(sim.RotationCount) / sim.CollisionCount
       << " rot/total_iterations\n\n";
    os << "Simultaneous col. = " << SimultaneousCollisions << " vs " << sim.CollisionCount
       << " total collisions (" << float(SimultaneousCollisions) / float(sim.CollisionCount) * 100
       << " %)\n";
}
