/*
 * Scans zero-terminated projectile lists for their distinct species and for how many atoms share
 * one.
 */
#include "engine/block.h"

#include <algorithm>

std::vector<int> DistinctProjectiles(const BlockState& block) {
    std::vector<int> species;
    for (int p : block.Projectiles) {
        // A zero ends the list: 1, 2, 2, 0 gives {1, 2}, in order of first appearance.
        if (p == 0) break;
        if (std::find(species.begin(), species.end(), p) == species.end()) species.push_back(p);
    }
    return species;
}

int AtomsPerProjectile(const BlockState& block, int species) {
    int atoms = 0;
    for (int p : block.Projectiles) {
        if (p == 0) break;
        if (p == species) ++atoms;
    }
    return atoms;
}

std::vector<int> ProjectileSpecies(const SimulationBlock& block) {
    std::vector<int> species;
    for (int p : block.Projectiles) {
        if (p == 0) break;
        if (std::find(species.begin(), species.end(), p) == species.end()) species.push_back(p);
    }
    // Unlike DistinctProjectiles, which may return an empty list, this one yields at least one
    // species.
    if (species.empty()) species.push_back(block.DefaultSpecies);
    return species;
}
