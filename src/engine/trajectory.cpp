#include "engine/trajectory.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "engine/random_partner.h"
#include "stats/hist.h"
#include "support/fatal.h"
#include "support/frame.h"

void SetCurrentLayer(TargetModel& model, IonState& ion, int index) {
    ion.LayerIndex = index;
    ion.CurrentLayer = LayerAt(model, index);
    ion.CurrentCrystal = CrystalAt(model, index);
    ZBX_CHECK(ion.CurrentLayer != nullptr && ion.CurrentCrystal != nullptr);
    ion.Cell = ion.CurrentCrystal->LatticeParameter;
    ion.HalfCell = ion.Cell * 0.5;
    ion.Search.NearestSite = Site(); // a layer entered anew has no nearest site yet
}

void LaunchIon(const Transport& t) {
    const RunParameters& run = t.Run;
    const BlockState& block = t.Block;
    IonState& ion = t.Ion;
    ion.Finished.clear();
    ion.HitSites.clear(); // no site of the previous ion is excluded

    ion.Direction = block.DIR;
    ApplyDivergence(ion.Rng, ion.Direction, run.DivType, block.Divergence);
    if (run.Randomize) {
        // A point of the surface plane x = 0 inside the window, one unit back along the beam.
        const double u1 = Uniform(ion.Rng), u2 = Uniform(ion.Rng);
        ion.POS = Vector(0.0, u1 * block.WindowB, u2 * block.WindowA) - ion.Direction;
    } else {
        ion.POS = run.POS;
    }
    // The entry point brought into the cell centred on the origin.
    const Vector& C = ion.CurrentCrystal->LatticeParameter;
    const Vector& H = ion.HalfCell;
    auto reduce = [](double p, double c, double h) {
        const double r = std::fmod(p, c);
        return r - std::trunc(r / h) * c;
    };
    const Vector R(reduce(ion.POS.x, C.x, H.x), reduce(ion.POS.y, C.y, H.y),
                   reduce(ion.POS.z, C.z, H.z));

    double E = block.Energy;
    if (run.EnergySpread == 1) {
        E = (Uniform(ion.Rng) - 0.5) * block.EnergySigma + block.Energy;
    } else if (run.EnergySpread == 2) {
        double x, y, s; // polar method of Marsaglia
        do {
            x = 2.0 * Uniform(ion.Rng) - 1.0;
            y = 2.0 * Uniform(ion.Rng) - 1.0;
            s = x * x + y * y;
        } while (s >= 1.0);
        E = block.Energy + block.EnergySigma * x * std::sqrt(-2.0 * std::log(s) / s);
    }

    // All atoms of a molecule start with one velocity: the energy is shared by mass. The last
    // atom ends up first in the active list.
    double massSum = 0.0; // amu
    for (int j = 0; j < block.ComponentCount; ++j)
        massSum += t.Engine.Run.SpeciesW[block.Projectiles[j]];
    for (int j = 0; j < block.ComponentCount; ++j) {
        const int species = block.Projectiles[j];
        Particle p;
        static_cast<Site&>(p) = Site(species, 0, R, 0, 1.0);
        p.Abs = p.Org = ion.POS;
        p.Dir = Normalized(ion.Direction);
        p.Energy = E * t.Engine.Run.SpeciesW[species] / massSum;
        p.Ghi = run.GhiLimit;
        p.State = kProjectile;
        p.Weight = block.WEffective;
        if (p.Energy <= run.ThresholdEnergy) {
            // Launched at or below the threshold (the tail of a wide energy spread): the atom
            // does not move, and the tables hold nothing for it.
            p.State = kIonNotFollowed;
            ion.Finished.push_back(p);
            continue;
        }
        ion.ActiveParticles.insert(ion.ActiveParticles.begin(), p);
    }
}

namespace {
// The particle to follow next.
Particle& Front(IonState& ion) {
    return ion.ActiveParticles.front();
}

// The site nearest to `point`: the first of least distance below 1e10 Å, else the first site.
const Site& NearestOf(const std::vector<Site>& sites, const Vector& point) {
    ZBX_CHECK(!sites.empty());
    size_t best = 0;
    double bestValue = 1e10;
    for (size_t i = 0; i < sites.size(); ++i) {
        const double value = SiteDistance(&sites[i], &point);
        if (value < bestValue) {
            bestValue = value;
            best = i;
        }
    }
    return sites[best];
}

// Re-orients the current crystal by a random rotation about the site nearest to the particle
// (when the last search found partners; otherwise about the nearest site it left), keeping the
// particle's position relative to that site, which comes to the origin. With `ownBasis` (the
// calibrated model) the crystal is seen about that site's own basis site, so that an atom of a
// compound keeps its own neighbours; otherwise about the first basis site's (alike for an
// element whose sites are all alike, as silicon's; an oxygen atom of SiO2 was seen with the
// neighbours of a silicon atom, and the ion met 2.2 times as many close partners as the
// layer's density gives).
void Reorient(IonState& ion, bool aboutNearestSite, bool ownBasis) {
    double M[3][3];
    RandomRotation(ion.Rng, M);
    Crystal& crystal = *ion.CurrentCrystal;
    Particle& p = Front(ion);
    if (aboutNearestSite) ion.Search.NearestSite = NearestOf(crystal.Sites, p.R);
    p.R = p.R - ion.Search.NearestSite.R;
    if (ownBasis)
        crystal.RotateAbout(ion.Search.NearestSite.Basis, M);
    else
        crystal.Rotate(M);
}

// Two copies of half the weight, both to follow.
void Split(IonState& ion) {
    Front(ion).Weight *= 0.5;
    const Particle half = Front(ion);
    ion.ActiveParticles.insert(ion.ActiveParticles.begin(), half);
}

// Rare events: a projectile splits when it passes the depth (or path) of its next level, and
// when it is slower than the block's energy times pE while shallower than the depth pX gives.
void SplitAtThresholds(const Transport& t) {
    Particle& p = Front(t.Ion);
    const Hist& hist = t.Tally.Histograms[p.Species];
    if (t.Block.Energy * t.Block.pE > p.Energy &&
        EnergySplit(hist, ProjectX(t.Model.Axes, p.Abs), t.Run.pX, p.EnergySplitCount))
        Split(t.Ion);
    Particle& q = Front(t.Ion);
    if (DepthSplit(hist, t.Run.REType ? q.Path : ProjectX(t.Model.Axes, q.Abs), q.SplitLevel))
        Split(t.Ion);
}

// Where the damage has amorphized the target, the crystal is seen at a random orientation for
// this step (the draw is made at every step).
void SeeDamageAsAmorphous(const Transport& t) {
    IonState& ion = t.Ion;
    if (ion.CurrentLayer->Amorphous == kAmorphousLayer && MediumOf(t.Tables, ion.LayerIndex))
        return; // a random medium has no orientation
    const double u = Uniform(ion.Rng);
    double fraction = 0.0;
    if (t.Tally.DamageMap.AmorphousFraction(Transform(t.Model.Axes, Front(ion).Abs), fraction) &&
        fraction > u && ion.CurrentCrystal->MeanRadius2 > ion.Search.MinMiss) {
        Reorient(ion, ion.PartnersFound != 0, t.Run.Calibration != 0);
        ++t.Tally.RotationCount;
        ion.RotatedCrystal = ion.CurrentCrystal; // the step may take the particle to another layer
    }
}

// Makes the layer at depth d current (exit 405 when no layer holds it).
void EnterLayer(const Transport& t, double d) {
    const std::vector<LayerBlock>& layers = t.Model.Layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].XMin < d && d < layers[i].XMax) {
            SetCurrentLayer(t.Model, t.Ion, int(i));
            return;
        }
    }
    std::ostringstream where;
    where << Transform(t.Model.Axes, Front(t.Ion).Abs);
    Fatal(ExitCode::kNoLayer, "MAIN.CPP: No layers found at %s", where.str().c_str());
}

// The front particle ends with `state`.
void EndFront(IonState& ion, int state) {
    Particle& front = Front(ion);
    front.State = state;
    ion.Finished.push_back(front);
    ion.ActiveParticles.erase(ion.ActiveParticles.begin());
}

// A collision with the partners found, or a free flight when there are none.
StepResult CollideOrFly(const Transport& t) {
    IonState& ion = t.Ion;
    const LayerParameterBlock& extent = t.Model.Extent;
    const Vector& launch = t.Block.DIR;
    EngineCounters& counters = t.Tally.Engine;
    StepResult result;
    if (ion.PartnersFound != 0 && ion.Search.Candidates.front().Species != 0)
        result = t.Engine.Collide(ion, t.Tables, t.Tally.DamageMap, counters, t.Model.Axes, launch);
    if (result.What == StepResult::NoPartner)
        result = t.Engine.IncrementPosition(ion, t.Tables, counters, t.Model.Axes, launch,
                                            extent.TargetStart, extent.TargetEnd);
    ion.Search.Candidates.clear();
    return result;
}

// One step of the front particle inside the depth limit: layer entry, the amorphous layer's
// re-orientation, the partner search, the collision or flight, and the step limits.
void Step(const Transport& t, double d) {
    IonState& ion = t.Ion;
    const LayerParameterBlock& extent = t.Model.Extent;
    if (extent.TargetStart < d && d < extent.TargetEnd &&
        (d < ion.CurrentLayer->XMin || d > ion.CurrentLayer->XMax))
        EnterLayer(t, d);
    const bool amorphous = ion.CurrentLayer->Amorphous == kAmorphousLayer;
    const RandomMedium* medium = amorphous ? MediumOf(t.Tables, ion.LayerIndex) : nullptr;
    if (medium) {
        ion.Search.SinglePartner = true;
        Particle& p = Front(ion);
        const double sampled = p.Path == ion.SampledPath ? ion.SampledAhead : 0.0;
        ion.PartnersFound = DrawPartner(*medium, *ion.CurrentLayer, t.Model.Axes, sampled, p,
                                        ion.Rng, ion.Search.Candidates);
    } else {
        if (amorphous && ion.CurrentCrystal->MeanRadius2 > ion.Search.MinMiss) {
            Reorient(ion, ion.PartnersFound != 0, t.Run.Calibration != 0); // stays after the step
            ++t.Tally.RotationCount;
        }
        // In an amorphous layer, or amorphized damage seen for this step: see PartnerSearch.
        ion.Search.SinglePartner =
            t.Run.Calibration && (amorphous || ion.RotatedCrystal != nullptr);
        ion.PartnersFound = ion.CurrentCrystal->FindPartners(
            ion.Search, Front(ion), ion.Rng, ion.Signs, t.Tables.Thermal, t.Model.Axes,
            extent.TargetStart, extent.TargetEnd);
    }
    // The limits are tested on the counters the particle had before the step, so a particle
    // over a limit makes one more step.
    const Particle& front = Front(ion);
    const bool over = unsigned(front.Collisions) > unsigned(t.Run.MaxIterationsPerImplant) ||
                      unsigned(front.FreeSteps) > unsigned(t.Run.MaxStepCount);
    const bool projectile = front.State == kProjectile;
    const StepResult step = CollideOrFly(t);
    if (over && !step.Ended) EndFront(ion, projectile ? kIonNotFollowed : kNotFollowed);
}
} // namespace

void SimulateIon(const Transport& t) {
    IonState& ion = t.Ion;
    LaunchIon(t);
    std::vector<Particle>& active = ion.ActiveParticles;
    if (ion.CurrentLayer->Amorphous == kPolycrystalline && !active.empty())
        Reorient(ion, true, false); // one orientation for the ion, about the first basis site
    ion.RotatedCrystal = nullptr;

    while (!active.empty()) {
        if (Front(ion).State == kProjectile) {
            SplitAtThresholds(t);
        } else if (t.Run.LevelOfSimulation == 1) {
            // Only the projectile is followed: the rest of the cascade is dropped.
            active.clear();
            ion.CurrentCrystal->ResetRotation();
            return;
        }
        SeeDamageAsAmorphous(t);

        const double d = ProjectX(t.Model.Axes, Front(ion).Abs);
        if (d > t.Run.MaxDepth) {
            EndFront(ion, kIonNotFollowed);
        } else {
            Step(t, d);
        }

        if (ion.RotatedCrystal) {
            ion.RotatedCrystal->ResetRotation();
            ion.RotatedCrystal = nullptr;
        }
    }
}
