/*
 * Turns the basis sites of a layer into a list of species with cumulative shares, from which
 * DrawAtom picks by a linear search. Density and mean free path come from the same atom count.
 */
#include "structure/random_medium.h"

#include <algorithm>

#include "support/constants.h"
#include "support/fatal.h"

RandomMedium MakeRandomMedium(const LayerBlock& layer, const Crystal& crystal,
                              double interactionRadius) {
    RandomMedium m;
    double atoms = 0.0; // per cell
    auto add = [&](int species, int basis, double count) {
        if (species == 0 || count <= 0.0) return; // an empty site's share holds no atom
        atoms += count;
        m.Atoms.push_back({static_cast<uint8_t>(species), static_cast<uint8_t>(basis),
                           static_cast<uint8_t>(layer.Basis[size_t(basis)].SpeciesA), atoms});
    };
    for (size_t b = 0; b < layer.Basis.size(); ++b) {
        const BasisSite& site = layer.Basis[b];
        const Vector* offsets = nullptr;
        // The site itself plus its centring copies: with 3 offsets and FractionA 0.5, each species
        // adds 2 atoms.
        const double copies = 1.0 + CentringOffsets(site.Type, &offsets);
        add(site.SpeciesA, int(b), copies * site.FractionA);
        if (site.SpeciesB != site.SpeciesA)
            add(site.SpeciesB, int(b), copies * (1.0 - site.FractionA));
    }
    // A positive count also means the list is not empty, which back() needs.
    ZBX_CHECK(atoms > 0.0 && crystal.Volume > 0.0);
    // Running counts become cumulative shares: 2 and 8 of 8 atoms give 0.25 and 1.
    for (MediumAtom& a : m.Atoms) a.Share /= atoms;
    m.Atoms.back().Share = 1.0;
    m.Density = atoms / crystal.Volume;
    m.MaxImpact = interactionRadius;
    m.MeanFreePath = 1.0 / (m.Density * phys::kPi * interactionRadius * interactionRadius);
    return m;
}

// The first share above u wins, so with shares 0.25 and 1 a draw of 0.25 picks the second atom.
const MediumAtom& DrawAtom(const RandomMedium& medium, double u) {
    for (const MediumAtom& a : medium.Atoms)
        if (u < a.Share) return a;
    return medium.Atoms.back();
}
