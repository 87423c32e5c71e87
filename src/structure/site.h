// One lattice site. Also the first fields of every Particle (a moving atom keeps the record of
// the site it came from).
#pragma once

#include <cstdint>

#include "support/vector.h"

struct Site {
    uint8_t Species = 0;    // species index (1-based into Atoms) of the atom there now
    uint8_t Basis = 0;      // number, from 0, of the basis site that generated it
    Vector R;               // cell units while a block is built, then Å
    uint8_t SpeciesA = 0;   // first possible species
    uint8_t SpeciesB = 0;   // second possible species
    double FractionA = 1.0; // probability that the site holds SpeciesA

    Site() = default;
    Site(int a, int n, const Vector& position, int b, double f)
        : Species(static_cast<uint8_t>(a)), Basis(static_cast<uint8_t>(n)), R(position),
          SpeciesA(static_cast<uint8_t>(a)), SpeciesB(static_cast<uint8_t>(b)), FractionA(f) {}
};

// |R - point|: the key of the environment sort and of the nearest-site search.
inline double SiteDistance(const Site* site, const Vector* point) {
    return Distance(site->R, *point);
}
