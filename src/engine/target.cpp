#include "engine/target.h"

#include <algorithm>
#include <cmath>

#include "interaction/collision.h"
#include "support/constants.h"
#include "support/fatal.h"
#include "support/frame.h"

namespace {
constexpr double kFlightTimeFactor = 7.21958e-15; // s·√(eV/amu)/Å: t = l/√(E/W)·factor
constexpr double kFarBack = -1e10;
constexpr double kFarAhead = 1e30; // Å: beyond every simultaneous-collision window

inline double ZeroTiny(double v) {
    return std::fabs(v) < phys::kTiny ? 0.0 : v;
}

// Mean and largest distance from the line through Org along the beam, weighted by time.
void LateralStatistics(Particle& X, const Vector& launch, double dt) {
    const Vector w = X.Abs - X.Org;
    const double lambda = Norm(w - Dot(w, launch) * launch);
    if (X.Time != X.StartTime) {
        X.MeanLateral = ((X.Time - X.StartTime - dt) * X.MeanLateral + lambda * X.Weight * dt) /
                        (X.Time - X.StartTime);
        X.MaxLateral = std::max(X.MaxLateral, lambda);
    }
}

inline int EndState(int state, int asProjectile, int asRecoil) {
    return state == kProjectile ? asProjectile : (state == kSecondaryProjectile ? asRecoil : state);
}
} // namespace

double FlightTime(double l, double E, double W) {
    return E > 0.0 ? l / std::sqrt(E / W) * kFlightTimeFactor : 0.0;
}

void Target::Setup(double interactionRadius, double ghiLimit, double threshold, double sd2,
                   const std::vector<Atom>& atoms) {
    Run.InteractionRadius = interactionRadius;
    Run.GhiLimit = ghiLimit + phys::kTiny;
    Run.ThresholdEnergy = threshold;
    Run.SD2 = sd2;
    for (size_t n = 1; n <= atoms.size() && n <= N_ATOMS; ++n) {
        Run.SpeciesZ[n] = atoms[n - 1].Z;
        Run.SpeciesW[n] = atoms[n - 1].W;
    }
}

int Target::Phase1(const TBL& nuclear, std::vector<Particle>& candidates,
                   std::vector<Vector>& hitSites, EngineCounters& counters, double simultaneous,
                   double& e1, double& sumE2, Vector& newDir, Vector& displacement) {
    const Vector o = Step.Current.Abs - Step.Current.R; // cell frame -> absolute
    if (!hitSites.empty()) {
        // The sites hit in the previous collision step are not hit again at once.
        size_t kept = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const Vector site = candidates[i].Org + o;
            if (std::find(hitSites.begin(), hitSites.end(), site) != hitSites.end()) {
                ++counters.SimultaneousCollisions;
                continue;
            }
            if (kept != i) candidates[kept] = candidates[i];
            ++kept;
        }
        candidates.resize(kept);
    }
    if (candidates.empty()) return 0;

    double sMin = 1e10;
    for (const Particle& candidate : candidates) {
        Particle P = candidate;
        P.Org = P.R + o; // the atom's absolute (displaced) position
        if (P.Species == 0) {
            // An empty site (a mixed site's vacancy fraction): nothing to collide with. It stays
            // in the list, in step with the candidates, beyond every window.
            P.Ghi = kFarAhead;
            Step.Partners.push_back(P);
            continue;
        }
        Step.Scratch = Step.Current;
        CollideWithPartner(nuclear, Step.Scratch, P, sMin);
        P.Abs = P.R + o; // start of the recoil path
        Step.Partners.push_back(P);
    }
    hitSites.clear();

    // Partners whose scattering points lie within the window of the nearest one are hit together.
    double window = simultaneous + sMin;
    window += std::fabs(window * phys::kTiny);
    int n = int(candidates.size());
    double sFar = kFarBack;
    sumE2 = 0.0;
    Vector Q;
    for (size_t i = 0; i < Step.Partners.size(); ++i) { // in step with the candidates
        Particle& P = Step.Partners[i];
        if (P.Ghi < window) {
            hitSites.push_back(candidates[i].Org + o);
            sFar = std::max(sFar, P.Ghi);
            sumE2 += P.Energy;
            Q += P.Dir;
        } else {
            P.Species = 0;
            --n;
        }
    }
    // The projectile's momentum after the step, in units of its momentum before.
    Vector momentum = Step.Current.Dir - Q;
    momentum = Vector(ZeroTiny(momentum.x), ZeroTiny(momentum.y), ZeroTiny(momentum.z));
    e1 = Dot(momentum, momentum);
    newDir = Normalized(momentum);
    displacement =
        sFar * Step.Current.Dir; // straight to the farthest simultaneous scattering point
    return n;
}

StepResult Target::Collide(IonState& ion, PhysicsTables& tables, Damage& damage,
                           EngineCounters& counters, const Frame& axes, const Vector& launch) {
    Step.Current = ion.ActiveParticles.front();
    ++counters.Steps;
    double e1 = 0.0, sumE2 = 0.0;
    Vector newDir, D;
    const int n = Phase1(tables.Nuclear, ion.Search.Candidates, ion.HitSites, counters,
                         ion.Search.SinglePartner ? 0.0 : Run.SD2, e1, sumE2, newDir, D);
    if (n == 0) {
        Step.Partners.clear();
        --counters.Steps; // the free flight that follows is the step
        return StepResult{};
    }
    counters.NSimSum += n;
    const double E = Step.Current.Energy;
    const double E1 = E * e1; // after the nuclear part
    const double Z = Run.SpeciesZ[Step.Current.Species], W = Run.SpeciesW[Step.Current.Species];
    const Vector path = Normalized(D);
    const double length = Norm(D);
    double firstZ = 0.0;
    for (const Particle& P : Step.Partners) {
        if (P.Species == 0) continue;
        firstZ = Run.SpeciesZ[P.Species];
        break;
    }
    // The path loss first: its points form one long chain of dependent operations, and the
    // processor computes the local losses, which do not depend on it, while it waits. The sum
    // keeps its order: local losses, then the path loss.
    const FlightSetup& flight = FlightOf(tables, ion.LayerIndex, Step.Current.Species);
    const double pathLoss =
        flight.Mean ? MeanPathLoss(*flight.Mean, E, E1, length)
                    : tables.NonLocal.PathLoss(flight, ion.Search.NearAtoms, Step.Current.Abs, path,
                                               E, E1, length, firstZ);
    double electronic = 0.0;
    CollisionLegs legs;
    legs.P = Step.Current.Abs;
    legs.In = path;
    legs.EStart = E;
    legs.EEnd = E1;
    legs.L = length;
    legs.Out = newDir;
    for (const Particle& P : Step.Partners) {
        if (P.Species == 0) continue;
        legs.QStart = P.Org;
        legs.QEnd = P.Abs;
        legs.PartnerOut = P.Dir;
        electronic += tables.Local.LocalLoss({Z, W, Run.SpeciesZ[P.Species]}, legs);
    }
    electronic += pathLoss;
    electronic *= Run.ElectronicScaleOf(ion.LayerIndex, Step.Current.Species); // 1: unchanged bits

    // Share the energy so that projectile + recoils + electrons = E exactly.
    const double a = e1, b = sumE2, c = electronic;
    double k = 1.0 / (b + a + c / E);
    const double lost = E * b * k + c * k;
    if (lost <= E) {
        Step.Scratch.Energy = E - lost;
    } else {
        Step.Scratch.Energy = 0.0;
        k *= E / lost;
    }
    StepProjectileEnergy = Step.Scratch.Energy;
    StepRecoilEnergy = E * b * k;
    StepElectronicEnergy = c * k;
    // Energy is shared, never made: projectile + recoils + electrons = E.
    ZBX_CHECK(!std::isfinite(E) || std::fabs(StepProjectileEnergy + StepRecoilEnergy +
                                             StepElectronicEnergy - E) <= 1e-9 * E);

    MakeRecoils(ion, k, damage, axes);
    const bool ended = Makecollision(ion, D, newDir, launch);
    Step.Partners.clear();
    return StepResult{StepResult::Collision, n, ended};
}

void Target::MakeRecoils(IonState& ion, double k, Damage& damage, const Frame& axes) {
    const double E = Step.Current.Energy;
    const double w = Step.Current.Weight;
    const Vector deposit = Transform(axes, Step.Scratch.Abs);
    const LayerBlock& layer = *ion.CurrentLayer;
    for (Particle& P : Step.Partners) {
        if (P.Species == 0) continue;
        P.Energy = E * (k * P.Energy);
        P.Dir = Normalized(P.Dir);
        // The displacement energy of the basis site that generated the partner's lattice site.
        const BasisSite* site =
            size_t(P.Basis) < layer.Basis.size() ? &layer.Basis[size_t(P.Basis)] : nullptr;
        const double Ed = site == nullptr           ? 0.0
                          : P.Species == P.SpeciesA ? site->EnergyA
                                                    : site->EnergyB;
        if (P.Energy > Run.ThresholdEnergy + Ed) {
            Wrap(P.R, ion.Cell, ion.HalfCell);
            P.Energy -= Ed;
            P.Ghi = Run.GhiLimit;
            P.State = kSecondaryProjectile;
            P.Weight = w;
            P.StartTime = P.Time = Step.Current.Time;
            P.MeanLateral = P.MaxLateral = 0.0;
            damage.Deposit(deposit, (Ed + P.Energy) * w, 'B', w);
            ion.ActiveParticles.push_back(P);
        } else {
            damage.Deposit(deposit, w * P.Energy, 'I', w);
        }
    }
}

bool Target::Makecollision(IonState& ion, const Vector& D, const Vector& newDir,
                           const Vector& launch) {
    // What is left of the planned free step continues along the new direction.
    const double g = Step.Current.Ghi, q = Dot(D, Step.Current.Dir);
    double extra = q < g ? Dot(Step.Current.Dir, newDir) * (g - q) : 0.0;
    extra = std::max(extra, 0.0);
    Step.Scratch.Dir = newDir;
    Step.Scratch.R = Step.Current.R + D;
    Step.Scratch.Abs = Step.Current.Abs + D;
    Wrap(Step.Scratch.R, ion.Cell, ion.HalfCell);
    double ahead = -2.0; // how far ahead along the new direction the partners lie
    for (const Particle& P : Step.Partners)
        if (P.Species != 0) ahead = std::max(ahead, Dot(P.Org - Step.Scratch.Abs, newDir));

    Step.Scratch.Ghi = std::max(Run.GhiLimit, ahead) + extra;
    Step.Scratch.FreeSteps = 0;
    Step.Scratch.Collisions += 1;
    const double length = Norm(D);
    Step.Scratch.Path += length;
    ion.SampledPath = Step.Scratch.Path;
    ion.SampledAhead = std::max(0.0, ahead);
    if (std::isnan(Step.Current.Energy)) Step.Current.Energy = Step.Scratch.Energy = 0.0;
    const double dt = FlightTime(length, Step.Current.Energy, Run.SpeciesW[Step.Current.Species]);
    Step.Scratch.Time += dt;
    LateralStatistics(Step.Scratch, launch, dt);
    if (Step.Scratch.Energy > Run.ThresholdEnergy) {
        ion.ActiveParticles.front() = Step.Scratch;
        return false;
    }
    Step.Scratch.State = EndState(Step.Scratch.State, kImplantedIon, kInterstitial);
    ion.Finished.push_back(Step.Scratch);
    ion.ActiveParticles.erase(ion.ActiveParticles.begin());
    return true;
}

StepResult Target::IncrementPosition(IonState& ion, const PhysicsTables& tables,
                                     EngineCounters& counters, const Frame& axes,
                                     const Vector& launch, double start, double end) {
    std::vector<Particle>& active = ion.ActiveParticles;
    Particle X = active.front();
    ++counters.Steps;
    const double step = std::max(Run.GhiLimit, X.Ghi);
    X.Ghi = step;
    const Vector move = X.Dir * step;
    const Vector from = X.Abs;
    X.Abs += move;
    X.R += move;
    X.FreeSteps += 1;
    X.Path += step;
    Wrap(X.R, ion.Cell, ion.HalfCell);
    if (std::isnan(X.Energy)) X.Energy = 0.0;
    const double W = Run.SpeciesW[X.Species];
    const double dt = FlightTime(step, X.Energy, W);
    X.Time += dt;
    LateralStatistics(X, launch, dt);
    const double depth = ProjectX(axes, X.Abs);
    active.front() = X;

    if (-depth > start + Run.InteractionRadius && X.ImpactParameter != 0.0) {
        X.State = EndState(X.State, kBackScattered, kSputtered); // left through the front
    } else if (depth > end + Run.InteractionRadius) {
        X.State = EndState(X.State, kOutsideIon, kOutsideAtom); // left through the back
    } else {
        const FlightSetup& flight = FlightOf(tables, ion.LayerIndex, X.Species);
        X.Energy -= Run.ElectronicScaleOf(ion.LayerIndex, X.Species) *
                    (flight.Mean ? MeanPathLoss(*flight.Mean, X.Energy, X.Energy, step)
                                 : tables.NonLocal.PathLoss(flight, ion.Search.NearAtoms, from,
                                                            X.Dir, X.Energy, X.Energy, step, 0.0));
        if (X.Energy > Run.ThresholdEnergy) {
            active.front() = X;
            return StepResult{StepResult::Flight, 0, false};
        }
        X.State = EndState(X.State, kImplantedIon, kInterstitial);
    }
    ion.Finished.push_back(X);
    active.erase(active.begin());
    return StepResult{StepResult::Flight, 0, true};
}
