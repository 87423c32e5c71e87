// One encounter of a moving atom with one target atom, read from the nuclear tables: where
// the projectile is deflected, where the partner's recoil starts, and the momentum and
// energy the partner receives.
#pragma once

#include "interaction/table3d.h"
#include "structure/particle.h"

// Evaluates, from the nuclear tables, the encounter of `projectile` (Species, R, Dir, Energy)
// with `partner` (Species, R), both scratch copies in one cell frame. Writes into the partner:
// Energy = E2/E, Dir = the momentum transfer in units of the projectile's momentum, R = start of
// its recoil path, Ghi = distance s to the projectile's scattering point, ImpactParameter,
// CollisionLoss; into the projectile: Energy = E1, R at its scattering point, ImpactParameter.
// s_min keeps the smallest s.
void CollideWithPartner(const TBL& tables, Particle& projectile, Particle& partner, double& sMin);
