#include "run/ion.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "damage/damage.h"
#include "stats/hist.h"
#include "structure/atom.h"
#include "support/fatal.h"
#include "support/frame.h"

void LaunchIon(Simulation& sim) {
    sim.Finished.Clear();
    sim.Engine.HitSites.Clear(); // no site of the previous ion is excluded

    sim.Direction = sim.DIR;
    ApplyDivergence(sim.Rng, sim.Direction, sim.DivType, sim.Divergence);
    if (sim.Randomize) {
        // A point of the surface plane x = 0 inside the window, one unit back along the beam.
        const double u1 = Uniform(sim.Rng), u2 = Uniform(sim.Rng);
        sim.POS = Vector(0.0, u1 * sim.WindowB, u2 * sim.WindowA) - sim.Direction;
    }
    // The entry point brought into the cell centred on the origin.
    const Vector& C = sim.CurrentCrystal.LatticeParameter;
    const Vector& H = sim.Engine.HalfCell;
    auto reduce = [](double p, double c, double h) {
        const double r = std::fmod(p, c);
        return r - std::trunc(r / h) * c;
    };
    const Vector R(reduce(sim.POS.x, C.x, H.x), reduce(sim.POS.y, C.y, H.y),
                   reduce(sim.POS.z, C.z, H.z));

    if (sim.EnergyPercentage != 0.0) sim.EnergySigma = sim.EnergyPercentage * sim.Energy / 100.0;
    double E = sim.Energy;
    if (sim.EnergySpread == 1) {
        E = (Uniform(sim.Rng) - 0.5) * sim.EnergySigma + sim.Energy;
    } else if (sim.EnergySpread == 2) {
        double x, y, s; // polar method of Marsaglia
        do {
            x = 2.0 * Uniform(sim.Rng) - 1.0;
            y = 2.0 * Uniform(sim.Rng) - 1.0;
            s = x * x + y * y;
        } while (s >= 1.0);
        E = sim.Energy + sim.EnergySigma * x * std::sqrt(-2.0 * std::log(s) / s);
    }

    auto build = [&](int species, double energy) {
        Particle& p = sim.CurrentParticle;
        p = Particle();
        static_cast<Site&>(p) = Site(species, 0, R, 0, 1.0);
        p.Abs = p.Org = sim.POS;
        p.Dir = Normalized(sim.Direction);
        p.Energy = energy;
        p.Ghi = sim.GhiLimit;
        p.State = kProjectile;
        p.Weight = sim.WEffective;
        if (energy <= sim.ThresholdEnergy) {
            // Launched at or below the threshold (the tail of a wide energy spread): the atom
            // does not move, and the tables hold nothing for it.
            p.State = kIonNotFollowed;
            sim.Finished.Add(p);
            return;
        }
        sim.ActiveParticles.InsertAt(1, p);
    };
    if (ProjectileList[0] != 0) {
        sim.ComponentMassSum = 0.0;
        for (int j = 0; j < N_ATOMS && ProjectileList[j] != 0; ++j) {
            sim.ComponentCount = j + 1;
            sim.ComponentMassSum += Atoms.GoTo(ProjectileList[j])->Data.W;
        }
        // All atoms of a molecule start with one velocity: the energy is shared by mass. The
        // last atom ends up first in the active list.
        for (int j = 0; j < sim.ComponentCount; ++j) {
            sim.CurrentSpecies = ProjectileList[j];
            build(sim.CurrentSpecies,
                  E * Atoms.GoTo(sim.CurrentSpecies)->Data.W / sim.ComponentMassSum);
        }
    } else {
        build(sim.CurrentSpecies, E);
        ProjectileList[0] = sim.CurrentSpecies;
    }
}

namespace {
// Re-orients the current crystal by a random rotation about the site nearest to the
// particle (when the last search found partners), keeping the particle's position relative
// to that site.
void Reorient(Simulation& sim, bool aboutNearestSite) {
    double M[3][3];
    RandomRotation(sim.Rng, M);
    Crystal& crystal = sim.CurrentCrystal;
    if (aboutNearestSite)
        crystal.CurrentSite = crystal.Sites.FindBest<Vector>(SiteDistance, sim.CurrentParticle.R);
    sim.CurrentParticle.R = sim.CurrentParticle.R - crystal.CurrentSite.R;
    sim.ActiveParticles.Begin->Data = sim.CurrentParticle;
    crystal.Rotate(M);
}

void Split(Simulation& sim) {
    sim.CurrentParticle.Weight *= 0.5;
    sim.ActiveParticles.Begin->Data = sim.CurrentParticle;
    sim.ActiveParticles.InsertAt(1, sim.CurrentParticle);
}

// Makes the layer at depth d current (exit 405 when no layer holds it).
void EnterLayer(Simulation& sim, double d, const Vector& position) {
    int i = 0;
    auto* crystal = sim.CrystalList.Begin;
    for (auto* layer = Layers.Begin; layer && crystal;
         layer = layer->Next, crystal = crystal->Next, ++i) {
        if (layer->Data.XMin < d && d < layer->Data.XMax) {
            sim.CurrentLayer = layer->Data;
            sim.CurrentCrystal = crystal->Data;
            sim.Engine.Cell = sim.CurrentCrystal.LatticeParameter;
            sim.Engine.HalfCell = sim.Engine.Cell * 0.5;
            CurrentLayerIndex = i;
            CurrentRS0 = LayerRS0[i < MAXLAYER ? i : MAXLAYER - 1];
            return;
        }
    }
    std::ostringstream where;
    where << Transform(position);
    Fatal(ExitCode::kNoLayer, "MAIN.CPP: No layers found at %s", where.str().c_str());
}

void EndFront(Simulation& sim, int state) {
    Particle& front = sim.ActiveParticles.Begin->Data;
    front.State = state;
    sim.Finished.Add(front);
    sim.ActiveParticles.RemoveAt(1);
}
} // namespace

int SimulateIon(Simulation& sim) {
    LaunchIon(sim);
    List<Particle>& active = sim.ActiveParticles;
    if (sim.CurrentLayer.Amorphous == kPolycrystalline) Reorient(sim, true);
    sim.CrystalRotated = 0;

    const double targetStart = sim.LayerParameters.TargetStart;
    const double targetEnd = sim.LayerParameters.TargetEnd;
    while (active.NumberOfElements() > 0) {
        Particle& current = sim.CurrentParticle;
        current = active.Begin->Data;
        sim.CurrentSpecies = current.Species;

        if (current.State == kProjectile) {
            const Hist& hist = Histograms[current.Species];
            if (sim.Energy * sim.pE > current.Energy &&
                EnergySplit(hist, ProjectX(current.Abs), sim.pX, current.EnergySplitCount))
                Split(sim);
            if (DepthSplit(hist, sim.REType ? current.Path : ProjectX(current.Abs),
                           current.SplitLevel))
                Split(sim);
        } else if (sim.LevelOfSimulation == 1) {
            // Only the projectile is followed: the rest of the cascade is dropped.
            active.Clear();
            sim.CurrentCrystal.ResetRotation();
            return 0;
        }

        // Where the damage has amorphized the target, the crystal is seen at a random
        // orientation for this step.
        const double u = Uniform(sim.Rng);
        double fraction = 0.0;
        if (TheDamage.AmorphousFraction(Transform(current.Abs), fraction) && fraction > u &&
            sim.CurrentCrystal.MeanRadius2 > sim.MinMiss) {
            Reorient(sim, sim.PartnersFound != 0);
            ++sim.RotationCount;
            sim.CrystalRotated = 1;
        }

        const double d = ProjectX(active.Begin->Data.Abs);
        if (d > sim.MaxDepth) {
            EndFront(sim, kIonNotFollowed);
        } else {
            if (targetStart < d && d < targetEnd &&
                (d < sim.CurrentLayer.XMin || d > sim.CurrentLayer.XMax))
                EnterLayer(sim, d, active.Begin->Data.Abs);
            if (sim.CurrentLayer.Amorphous == kAmorphousLayer &&
                sim.CurrentCrystal.MeanRadius2 > sim.MinMiss) {
                Reorient(sim, sim.PartnersFound != 0); // stays in force after the step
                ++sim.RotationCount;
            }

            sim.PartnersFound = sim.CurrentCrystal.FindPartners(
                sim.Engine.Candidates, current, sim.MinMiss, sim.Rng, targetStart, targetEnd);
            active.Begin->Data = current;

            const EDT& density = sim.CurrentCrystal.Density3D;
            if (sim.PartnersFound != 0 && sim.Engine.Candidates.Begin->Data.Species != 0) {
                if (sim.Engine.Collide(sim.Finished, active, sim.Collision, density,
                                       sim.CurrentLayer) == -1)
                    sim.Engine.IncrementPosition(sim.Finished, active, targetStart, targetEnd,
                                                 density);
            } else {
                sim.Engine.IncrementPosition(sim.Finished, active, targetStart, targetEnd, density);
            }
            sim.Engine.Candidates.Clear();

            // The limits are tested on the counters the particle had when it was taken, so a
            // particle over a limit makes one more step.
            if ((unsigned(current.Collisions) > unsigned(sim.MaxIterationsPerImplant) ||
                 unsigned(current.FreeSteps) > unsigned(sim.MaxStepCount)) &&
                !sim.Engine.LastStepEnded)
                EndFront(sim, current.State == kProjectile ? kIonNotFollowed : kNotFollowed);
        }

        if (sim.CrystalRotated == 1) {
            sim.CurrentCrystal.ResetRotation();
            sim.CrystalRotated = 0;
        }
    }
    return 0;
}
