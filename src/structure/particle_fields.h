// Every field of a Particle, listed once. The fields that travel between a slave and its master
// come in the order and with the wire kind of the ion-result message; the four that stay with
// the process that simulated the ion (times and lateral bookkeeping) follow. Packing,
// unpacking, the run's fingerprint and the tests' comparisons all walk this list, so a field
// added to Particle is added here and nowhere else.
#pragma once

#include <cstdint>

#include "structure/particle.h"

// Calls, on `v`, one member per field of `p` (a Particle or a const Particle):
//   Byte(uint8_t&)   one byte
//   Double(double&)  an IEEE double
//   Int(int&)        a 32-bit integer
//   Short(int16_t&)  a 16-bit integer
//   Counter(int&)    a count, carried as an unsigned long (the int's bits read as unsigned)
//   Kept(double&)    a field that does not travel
template <class P, class V>
void VisitParticleFields(P& p, V& v) {
    v.Byte(p.Species);
    v.Byte(p.Basis);
    v.Double(p.R.x);
    v.Double(p.R.y);
    v.Double(p.R.z);
    v.Byte(p.SpeciesA);
    v.Byte(p.SpeciesB);
    v.Double(p.FractionA);
    v.Double(p.Abs.x);
    v.Double(p.Abs.y);
    v.Double(p.Abs.z);
    v.Double(p.Org.x);
    v.Double(p.Org.y);
    v.Double(p.Org.z);
    v.Double(p.Dir.x);
    v.Double(p.Dir.y);
    v.Double(p.Dir.z);
    v.Double(p.Energy);
    v.Double(p.Ghi);
    v.Double(p.ImpactParameter);
    v.Double(p.CollisionLoss);
    v.Int(p.State);
    v.Short(p.SplitLevel);
    v.Short(p.EnergySplitCount);
    v.Double(p.Weight);
    v.Double(p.Path);
    v.Counter(p.Collisions);
    v.Counter(p.FreeSteps);
    v.Kept(p.StartTime);
    v.Kept(p.Time);
    v.Kept(p.MeanLateral);
    v.Kept(p.MaxLateral);
}
