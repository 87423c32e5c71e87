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
// near and hit need room for m + 3 indices. Returns the counts in nears and hits.
void SelectSites(const SiteMeasures& in, int m, const SiteLimits& limits, int* near, int& nears,
                 int* hit, int& hits);

// The two versions behind SelectSites, for the tests (the vector one needs AVX2).
void SelectSitesPortable(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                         int& nears, int* hit, int& hits);
bool SelectSitesVectorAvailable();
void SelectSitesVector(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                       int& nears, int* hit, int& hits);
