#include "engine/target.h"

#include <algorithm>
#include <cmath>

#include "damage/damage.h"
#include "run/simulation.h"
#include "stopping/local.h"
#include "stopping/nonlocal.h"
#include "structure/atom.h"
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

Target::~Target() {
    Candidates.Clear();
    Partners.Clear();
    HitSites.Clear();
}

void Target::Setup(const Vector& cell, double interactionRadius, double ghiLimit, double threshold,
                   double sd2) {
    Cell = cell == NullVector ? Vector(5.431, 5.431, 5.431) : cell;
    HalfCell = Cell * 0.5;
    InteractionRadius = interactionRadius;
    GhiLimit = ghiLimit + phys::kTiny;
    ThresholdEnergy = threshold;
    SD2 = sd2;
    CacheSpecies();
}

void Target::CacheSpecies() {
    int n = 1;
    for (auto* node = Atoms.NumberOfElements() ? Atoms.First() : nullptr; node && n <= N_ATOMS;
         node = Atoms.Next(), ++n) {
        SpeciesZ[n] = node->Data.Z;
        SpeciesW[n] = node->Data.W;
    }
}

void Target::Wrap(Vector& R) const {
    R.x -= std::trunc(R.x / HalfCell.x) * Cell.x;
    R.y -= std::trunc(R.y / HalfCell.y) * Cell.y;
    R.z -= std::trunc(R.z / HalfCell.z) * Cell.z;
}

int Target::Phase1(CollisionContext& context, double& e1, double& sumE2, Vector& newDir,
                   Vector& displacement) {
    const Vector o = Current.Abs - Current.R; // cell frame -> absolute
    if (HitSites.NumberOfElements() > 0) {
        // The sites hit in the previous collision step are not hit again at once.
        for (auto* c = Candidates.NumberOfElements() ? Candidates.First() : nullptr; c;) {
            auto* next = Candidates.Next();
            const Vector site = c->Data.Org + o;
            for (auto* h = HitSites.Begin; h; h = h->Next) {
                if (h->Data == site) {
                    Candidates.Remove(c);
                    ++SimultaneousCollisions;
                    break;
                }
            }
            c = next;
        }
    }
    if (Candidates.NumberOfElements() == 0) return 0;

    double sMin = 1e10;
    for (auto* c = Candidates.Begin; c; c = c->Next) {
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
        CollideWithPartner(context, Scratch, P, sMin);
        P.Abs = P.R + o; // start of the recoil path
        Partners.Add(P);
    }
    HitSites.Clear();

    // Partners whose scattering points lie within SD2 of the nearest one are hit together.
    double window = SD2 + sMin;
    window += std::fabs(window * phys::kTiny);
    int n = Candidates.NumberOfElements();
    double sFar = kFarBack;
    sumE2 = 0.0;
    Vector Q;
    auto* c = Candidates.Begin;
    for (auto* p = Partners.Begin; p && c; p = p->Next, c = c->Next) {
        Particle& P = p->Data;
        if (P.Ghi < window) {
            HitSites.Add(c->Data.Org + o);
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

int Target::Collide(List<Particle>& finished, List<Particle>& active, CollisionContext& context,
                    const EDT& density, const LayerBlock& layer) {
    Current = active.Begin->Data;
    ++Steps;
    double e1 = 0.0, sumE2 = 0.0;
    Vector newDir, D;
    const int n = Phase1(context, e1, sumE2, newDir, D);
    if (n == 0) {
        Partners.Clear();
        --Steps; // the free flight that follows is the step
        return -1;
    }
    NSimSum += n;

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
        TheSTP.PathLoss(density, Z, W, Current.Abs, path, E, E1, length, firstZ);
    double electronic = 0.0;
    for (auto* p = Partners.Begin; p; p = p->Next) {
        const Particle& P = p->Data;
        if (P.Species == 0) continue;
        electronic += TheInel.LocalLoss(Z, W, Current.Abs, path, E, E1, length, SpeciesZ[P.Species],
                                        P.Org, P.Abs, P.Dir, newDir);
    }
    electronic += pathLoss;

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

    MakeRecoils(active, k, layer);
    Makecollision(finished, active, D, newDir);
    Partners.Clear();
    return n;
}

void Target::MakeRecoils(List<Particle>& active, double k, const LayerBlock& layer) {
    const double E = Current.Energy;
    const double w = Current.Weight;
    const Vector deposit = Transform(Scratch.Abs);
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
            Wrap(P.R);
            P.Energy -= Ed;
            P.Ghi = GhiLimit;
            P.State = kSecondaryProjectile;
            P.Weight = w;
            P.StartTime = P.Time = Current.Time;
            P.MeanLateral = P.MaxLateral = 0.0;
            TheDamage.Deposit(deposit, (Ed + P.Energy) * w, 'B', w);
            active.Add(P);
        } else {
            TheDamage.Deposit(deposit, w * P.Energy, 'I', w);
        }
    }
}

void Target::Makecollision(List<Particle>& finished, List<Particle>& active, const Vector& D,
                           const Vector& newDir) {
    // What is left of the planned free step continues along the new direction.
    const double g = Current.Ghi, q = Dot(D, Current.Dir);
    double extra = q < g ? Dot(Current.Dir, newDir) * (g - q) : 0.0;
    extra = std::max(extra, 0.0);
    Scratch.Dir = newDir;
    Scratch.R = Current.R + D;
    Scratch.Abs = Current.Abs + D;
    Wrap(Scratch.R);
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
    LateralStatistics(Scratch, LaunchDirection, dt);
    if (Scratch.Energy > ThresholdEnergy) {
        active.Begin->Data = Scratch;
        LastStepEnded = false;
    } else {
        Scratch.State = EndState(Scratch.State, kImplantedIon, kInterstitial);
        finished.Add(Scratch);
        active.RemoveAt(1);
        LastStepEnded = true;
    }
}

void Target::IncrementPosition(List<Particle>& finished, List<Particle>& active, double start,
                               double end, const EDT& density) {
    Particle X = active.Begin->Data;
    ++Steps;
    const double step = std::max(GhiLimit, X.Ghi);
    X.Ghi = step;
    const Vector move = X.Dir * step;
    const Vector from = X.Abs;
    X.Abs += move;
    X.R += move;
    X.FreeSteps += 1;
    X.Path += step;
    Wrap(X.R);
    if (std::isnan(X.Energy)) X.Energy = 0.0;
    const double W = SpeciesW[X.Species];
    const double dt = FlightTime(step, X.Energy, W);
    X.Time += dt;
    LateralStatistics(X, LaunchDirection, dt);
    const double depth = ProjectX(X.Abs);
    active.Begin->Data = X;

    if (-depth > start + InteractionRadius && X.ImpactParameter != 0.0) {
        X.State = EndState(X.State, kBackScattered, kSputtered); // left through the front
    } else if (depth > end + InteractionRadius) {
        X.State = EndState(X.State, kOutsideIon, kOutsideAtom); // left through the back
    } else {
        X.Energy -= TheSTP.PathLoss(density, SpeciesZ[X.Species], W, from, X.Dir, X.Energy,
                                    X.Energy, step, 0.0);
        if (X.Energy > ThresholdEnergy) {
            active.Begin->Data = X;
            LastStepEnded = false;
            return;
        }
        X.State = EndState(X.State, kImplantedIon, kInterstitial);
    }
    finished.Add(X);
    active.RemoveAt(1);
    LastStepEnded = true;
}
