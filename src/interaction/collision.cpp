#include "interaction/collision.h"

#include <algorithm>
#include <cmath>

#include "support/constants.h"

namespace {
constexpr double kBehind = 1e-05; // Å: longitudinal distance of a partner not ahead
constexpr double kHeadOn = 1e-07; // Å: impact parameter of a head-on encounter

inline double ZeroTiny(double v) {
    return std::fabs(v) < phys::kTiny ? 0.0 : v;
}
} // namespace

void CollideWithPartner(const TBL& tables, Particle& projectile, Particle& partner, double& sMin) {
    const double E = projectile.Energy;
    const Vector& d = projectile.Dir;
    const Vector D = partner.R - projectile.R;
    double x = Dot(D, d);
    const double p = std::sqrt(std::max(0.0, Dot(D, D) - x * x));
    if (x <= 0.0) x = kBehind;

    TableLookup t = tables.Lookup(projectile.Species, partner.Species, E, p);
    const double x2 = std::max(t.x2, phys::kTiny);
    const double cphi = std::min(1.0, std::max(-1.0, t.cosPhi));
    const double sphi = std::sqrt(1.0 - cphi * cphi);

    const double s = x + t.x1; // x1 ≤ 0 moves the scattering point back
    if (s < sMin) sMin = s;

    // Recoil direction: cos φ along the path plus sin φ towards the partner.
    Vector u = p > kHeadOn ? d * (cphi - x * sphi / p) + D * (sphi / p) : d;
    const double Wp = tables.W[projectile.Species];
    const double Wt = tables.W[partner.Species];
    const double mu = std::sqrt((t.E2 / E) * Wt / Wp); // partner momentum / projectile momentum

    partner.Energy = t.E2 / E;
    Vector transfer = u * mu;
    partner.Dir = Vector(ZeroTiny(transfer.x), ZeroTiny(transfer.y), ZeroTiny(transfer.z));
    partner.R = partner.R + x2 * d;
    partner.Ghi = s;
    partner.ImpactParameter = p;
    partner.CollisionLoss = t.lossA;

    projectile.Energy = t.E1;
    projectile.R = projectile.R + s * d;
    projectile.ImpactParameter = p;
}
