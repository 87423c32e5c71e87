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
                   const List<Atom>& atoms) {
    InteractionRadius = interactionRadius;
    GhiLimit = ghiLimit + phys::kTiny;
    ThresholdEnergy = threshold;
    SD2 = sd2;
    int n = 1;
    for (auto* node = atoms.Count ? atoms.Begin : nullptr; node && n <= N_ATOMS;
         node = node->Next, ++n) {
        SpeciesZ[n] = node->Data.Z;
        SpeciesW[n] = node->Data.W;
    }
}

int Target::Phase1(const TBL& nuclear, List<Particle>& candidates, List<Vector>& hitSites,
                   EngineCounters& counters, double simultaneous, double& e1, double& sumE2,
                   Vector& newDir, Vector& displacement) {
    const Vector o = Current.Abs - Current.R; // cell frame -> absolute
    if (hitSites.NumberOfElements() > 0) {
        // The sites hit in the previous collision step are not hit again at once.
        for (auto* c = candidates.NumberOfElements() ? candidates.First() : nullptr; c;) {
            auto* next = candidates.Next();
            const Vector site = c->Data.Org + o;
            for (auto* h = hitSites.Begin; h; h = h->Next) {
                if (h->Data == site) {
                    candidates.Remove(c);
                    ++counters.SimultaneousCollisions;
                    break;
                }
            }
            c = next;
        }
    }
    if (candidates.NumberOfElements() == 0) return 0;

    double sMin = 1e10;
    for (auto* c = candidates.Begin; c; c = c->Next) {
        Particle P = c->Data;
        P.Org = P.R + o; // the atom's absolute (displaced) position
        if (P.Species == 0) {
            // An empty site (a mixed site's vacancy fraction): nothing to collide with. It stays
            // in the list, in step with the candidates, beyond every window.
            P.Ghi = kFarAhead;
            Partners.Add(P);
            continue;
        }
        Scratch = Current;
        CollideWithPartner(nuclear, Scratch, P, sMin);
        P.Abs = P.R + o; // start of the recoil path
        Partners.Add(P);
    }
    hitSites.Clear();

    // Partners whose scattering points lie within the window of the nearest one are hit together.
    double window = simultaneous + sMin;
    window += std::fabs(window * phys::kTiny);
    int n = candidates.NumberOfElements();
    double sFar = kFarBack;
    sumE2 = 0.0;
    Vector Q;
    auto* c = candidates.Begin;
    for (auto* p = Partners.Begin; p && c; p = p->Next, c = c->Next) {
        Particle& P = p->Data;
        if (P.Ghi < window) {
            hitSites.Add(c->Data.Org + o);
            sFar = std::max(sFar, P.Ghi);
            sumE2 += P.Energy;
            Q += P.Dir;
        } else {
            P.Species = 0;
            --n;
        }
    }
    // The projectile's momentum after the step, in units of its momentum before.
    Vector momentum = Current.Dir - Q;
    momentum = Vector(ZeroTiny(momentum.x), ZeroTiny(momentum.y), ZeroTiny(momentum.z));
    e1 = Dot(momentum, momentum);
    newDir = Normalized(momentum);
    displacement = sFar * Current.Dir; // straight to the farthest simultaneous scattering point
    return n;
}

int Target::Collide(IonState& ion, PhysicsTables& tables, Damage& damage, EngineCounters& counters,
                    const Frame& axes, const Vector& launch) {
    Current = ion.ActiveParticles.Begin->Data;
    ++counters.Steps;
    double e1 = 0.0, sumE2 = 0.0;
    Vector newDir, D;
    const int n = Phase1(tables.Nuclear, ion.Search.Candidates, ion.HitSites, counters,
                         ion.Search.SinglePartner ? 0.0 : SD2, e1, sumE2, newDir, D);
    if (n == 0) {
        Partners.Clear();
        --counters.Steps; // the free flight that follows is the step
        return -1;
    }
    counters.NSimSum += n;
    const EDT& density = ion.CurrentCrystal->Density3D;

    const double E = Current.Energy;
    const double E1 = E * e1; // after the nuclear part
    const double Z = SpeciesZ[Current.Species], W = SpeciesW[Current.Species];
    const Vector path = Normalized(D);
    const double length = Norm(D);
    double firstZ = 0.0;
    for (auto* p = Partners.Begin; p && firstZ == 0.0; p = p->Next)
        if (p->Data.Species != 0) firstZ = SpeciesZ[p->Data.Species];
    // The path loss first: its points form one long chain of dependent operations, and the
    // processor computes the local losses, which do not depend on it, while it waits. The sum
    // keeps its order: local losses, then the path loss.
    const double pathLoss =
        tables.NonLocal.PathLoss(ion.LayerIndex, density, ion.Search.NearAtoms, Z, W, Current.Abs,
                                 path, E, E1, length, firstZ);
    double electronic = 0.0;
    for (auto* p = Partners.Begin; p; p = p->Next) {
        const Particle& P = p->Data;
        if (P.Species == 0) continue;
        electronic += tables.Local.LocalLoss(Z, W, Current.Abs, path, E, E1, length,
                                             SpeciesZ[P.Species], P.Org, P.Abs, P.Dir, newDir);
    }
    electronic += pathLoss;
    electronic *= ElectronicScaleOf(ion.LayerIndex, Current.Species); // 1: unchanged bits

    // Share the energy so that projectile + recoils + electrons = E exactly.
    const double a = e1, b = sumE2, c = electronic;
    double k = 1.0 / (b + a + c / E);
    const double lost = E * b * k + c * k;
    if (lost <= E) {
        Scratch.Energy = E - lost;
    } else {
        Scratch.Energy = 0.0;
        k *= E / lost;
    }
    StepProjectileEnergy = Scratch.Energy;
    StepRecoilEnergy = E * b * k;
    StepElectronicEnergy = c * k;
    // Energy is shared, never made: projectile + recoils + electrons = E.
    ZBX_CHECK(!std::isfinite(E) || std::fabs(StepProjectileEnergy + StepRecoilEnergy +
                                             StepElectronicEnergy - E) <= 1e-9 * E);

    MakeRecoils(ion, k, damage, axes);
    Makecollision(ion, D, newDir, launch);
    Partners.Clear();
    return n;
}

void Target::MakeRecoils(IonState& ion, double k, Damage& damage, const Frame& axes) {
    const double E = Current.Energy;
    const double w = Current.Weight;
    const Vector deposit = Transform(axes, Scratch.Abs);
    const LayerBlock& layer = *ion.CurrentLayer;
    for (auto* p = Partners.Begin; p; p = p->Next) {
        Particle& P = p->Data;
        if (P.Species == 0) continue;
        P.Energy = E * (k * P.Energy);
        P.Dir = Normalized(P.Dir);
        // The displacement energy of the basis site that generated the partner's lattice site.
        auto* site = layer.Basis.Begin;
        for (int i = 0; i < P.Basis && site; ++i) site = site->Next;
        const double Ed = site == nullptr           ? 0.0
                          : P.Species == P.SpeciesA ? site->Data.EnergyA
                                                    : site->Data.EnergyB;
        if (P.Energy > ThresholdEnergy + Ed) {
            Wrap(P.R, ion.Cell, ion.HalfCell);
            P.Energy -= Ed;
            P.Ghi = GhiLimit;
            P.State = kSecondaryProjectile;
            P.Weight = w;
            P.StartTime = P.Time = Current.Time;
            P.MeanLateral = P.MaxLateral = 0.0;
            damage.Deposit(deposit, (Ed + P.Energy) * w, 'B', w);
            ion.ActiveParticles.Add(P);
        } else {
            damage.Deposit(deposit, w * P.Energy, 'I', w);
        }
    }
}

void Target::Makecollision(IonState& ion, const Vector& D, const Vector& newDir,
                           const Vector& launch) {
    // What is left of the planned free step continues along the new direction.
    const double g = Current.Ghi, q = Dot(D, Current.Dir);
    double extra = q < g ? Dot(Current.Dir, newDir) * (g - q) : 0.0;
    extra = std::max(extra, 0.0);
    Scratch.Dir = newDir;
    Scratch.R = Current.R + D;
    Scratch.Abs = Current.Abs + D;
    Wrap(Scratch.R, ion.Cell, ion.HalfCell);
    double ahead = -2.0; // how far ahead along the new direction the partners lie
    for (auto* p = Partners.Begin; p; p = p->Next)
        if (p->Data.Species != 0) ahead = std::max(ahead, Dot(p->Data.Org - Scratch.Abs, newDir));

    Scratch.Ghi = std::max(GhiLimit, ahead) + extra;
    Scratch.FreeSteps = 0;
    Scratch.Collisions += 1;
    const double length = Norm(D);
    Scratch.Path += length;
    if (std::isnan(Current.Energy)) Current.Energy = Scratch.Energy = 0.0;
    const double dt = FlightTime(length, Current.Energy, SpeciesW[Current.Species]);
    Scratch.Time += dt;
    LateralStatistics(Scratch, launch, dt);
    if (Scratch.Energy > ThresholdEnergy) {
        ion.ActiveParticles.Begin->Data = Scratch;
        LastStepEnded = false;
    } else {
        Scratch.State = EndState(Scratch.State, kImplantedIon, kInterstitial);
        ion.Finished.Add(Scratch);
        ion.ActiveParticles.RemoveAt(1);
        LastStepEnded = true;
    }
}

void Target::IncrementPosition(IonState& ion, const STP& nonLocal, EngineCounters& counters,
                               const Frame& axes, const Vector& launch, double start, double end) {
    List<Particle>& active = ion.ActiveParticles;
    Particle X = active.Begin->Data;
    ++counters.Steps;
    const double step = std::max(GhiLimit, X.Ghi);
    X.Ghi = step;
    const Vector move = X.Dir * step;
    const Vector from = X.Abs;
    X.Abs += move;
    X.R += move;
    X.FreeSteps += 1;
    X.Path += step;
    Wrap(X.R, ion.Cell, ion.HalfCell);
    if (std::isnan(X.Energy)) X.Energy = 0.0;
    const double W = SpeciesW[X.Species];
    const double dt = FlightTime(step, X.Energy, W);
    X.Time += dt;
    LateralStatistics(X, launch, dt);
    const double depth = ProjectX(axes, X.Abs);
    active.Begin->Data = X;

    if (-depth > start + InteractionRadius && X.ImpactParameter != 0.0) {
        X.State = EndState(X.State, kBackScattered, kSputtered); // left through the front
    } else if (depth > end + InteractionRadius) {
        X.State = EndState(X.State, kOutsideIon, kOutsideAtom); // left through the back
    } else {
        X.Energy -=
            ElectronicScaleOf(ion.LayerIndex, X.Species) *
            nonLocal.PathLoss(ion.LayerIndex, ion.CurrentCrystal->Density3D, ion.Search.NearAtoms,
                              SpeciesZ[X.Species], W, from, X.Dir, X.Energy, X.Energy, step, 0.0);
        if (X.Energy > ThresholdEnergy) {
            active.Begin->Data = X;
            LastStepEnded = false;
            return;
        }
        X.State = EndState(X.State, kImplantedIon, kInterstitial);
    }
    ion.Finished.Add(X);
    active.RemoveAt(1);
    LastStepEnded = true;
}
