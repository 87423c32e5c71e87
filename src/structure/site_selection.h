// Picks, in site order, the indices of the sites of a block that lie near the ion and of those
// that it may hit (ahead of it and within the impact limit), from their measures.
#pragma once

struct SiteMeasures {
    const double* Distance2;  // squared distance to the ion, Å²
    const double* Projection; // path coordinate along the ion's direction, Å
    const double* Impact2;    // squared impact parameter, Å²
};
struct SiteLimits {
    double Near2;   // near: Distance2 <= Near2
    double Ahead;   // ahead: Ahead < Projection
    double Impact2; // a hit: ahead and Impact2 < this
};
// near and hit need room for m + 3 indices (the vector kernel writes four at a time). Returns the
// counts in nears and hits.
void SelectSites(const SiteMeasures& in, int m, const SiteLimits& limits, int* near, int& nears,
                 int* hit, int& hits);

// The versions behind SelectSites, for the tests: the portable one (also from site first on,
// counts going on from nears and hits, for the vector kernel's tail) and the AVX2 one (null
// where the build has none; the same picks).
using SelectSitesKernel = void (*)(const SiteMeasures& in, int m, const SiteLimits& limits,
                                   int* near, int& nears, int* hit, int& hits);
void SelectSitesPortable(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                         int& nears, int* hit, int& hits);
void SelectSitesFrom(const SiteMeasures& in, int first, int m, const SiteLimits& limits, int* near,
                     int& nears, int* hit, int& hits);
extern const SelectSitesKernel kSelectSitesAvx2;
