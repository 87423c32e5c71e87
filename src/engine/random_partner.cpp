#include "engine/random_partner.h"

#include <cmath>

namespace {
constexpr double kCross = 1e-6;      // Å beyond a boundary, so that the flight crosses it
constexpr double kAwayFlight = 10.0; // Å: a flight outside the layer, away from it
} // namespace

int DrawPartner(const RandomMedium& medium, const LayerBlock& layer, const Frame& axes,
                double sampled, Particle& p, RandomGenerator& g,
                std::vector<Particle>& candidates) {
    const double depth = ProjectX(axes, p.Abs), rate = ProjectX(axes, p.Dir);
    if (depth < layer.XMin || depth > layer.XMax) {
        // Outside the target (the layer is the first or last): towards it, or away.
        const double target = depth < layer.XMin ? layer.XMin : layer.XMax;
        p.Ghi = (target - depth) * rate > 0.0 ? (target - depth) / rate + kCross : kAwayFlight;
        return 0;
    }
    double edge = 1e30; // Å along the path to the boundary ahead
    if (rate > 0.0) edge = (layer.XMax - depth) / rate;
    if (rate < 0.0) edge = (layer.XMin - depth) / rate;
    const double ahead = sampled - medium.MeanFreePath * std::log(1.0 - Uniform(g));
    if (ahead >= edge) { // the medium beyond is another's: the next draw starts there
        p.Ghi = edge + kCross;
        return 0;
    }
    // The impact vector uniform over the disc: a point of the square kept when inside it.
    double x, y;
    do {
        x = 2.0 * Uniform(g) - 1.0;
        y = 2.0 * Uniform(g) - 1.0;
    } while (x * x + y * y >= 1.0);
    const double R = medium.MaxImpact;
    const Vector& d = p.Dir;
    const Vector other = std::fabs(d.x) < 0.6 ? Vector(1.0, 0.0, 0.0) : Vector(0.0, 1.0, 0.0);
    const Vector e1 = Normalized(Cross(d, other)); // e1, e2: across the path
    const Vector e2 = Cross(d, e1);
    const MediumAtom& atom = DrawAtom(medium, Uniform(g));
    Particle T;
    T.Species = T.SpeciesB = atom.Species;
    T.SpeciesA = atom.SpeciesA;
    T.Basis = atom.Basis;
    T.FractionA = 1.0;
    T.R = p.R + ahead * d + (R * x) * e1 + (R * y) * e2;
    T.Org = T.R;
    candidates.push_back(T);
    return 1;
}
