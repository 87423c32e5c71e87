/*
 * Filters site indices by two independent tests into two lists, through a kernel picked once for
 * the processor.
 */
#include "structure/site_selection.h"

#include "support/dispatch.h"

// Branch-free: each index is written, and the count moves on only when it is picked.
void SelectSitesFrom(const SiteMeasures& in, int first, int m, const SiteLimits& limits, int* near,
                     int& nears, int* hit, int& hits) {
    for (int c = first; c < m; ++c) {
        // An index that fails is overwritten by the next: squared distances 1, 9, 4 with Near2 = 4
        // leave 0, 2 and nears = 2.
        near[nears] = c;
        nears += in.Distance2[c] <= limits.Near2;
        hit[hits] = c;
        // & rather than && evaluates both tests without a branch.
        hits += (limits.Ahead < in.Projection[c]) & (in.Impact2[c] < limits.Impact2);
    }
}
void SelectSitesPortable(const SiteMeasures& in, int m, const SiteLimits& limits, int* near,
                         int& nears, int* hit, int& hits) {
    // SelectSitesFrom continues from the counts it is given, so they must start at zero.
    nears = hits = 0;
    SelectSitesFrom(in, 0, m, limits, near, nears, hit, hits);
}

namespace {
const SelectSitesKernel kSelect =
    PickKernel<SelectSitesKernel>(SelectSitesPortable, kSelectSitesAvx2, InstructionSet::Avx2);
} // namespace

void SelectSites(const SiteMeasures& in, int m, const SiteLimits& limits, int* near, int& nears,
                 int* hit, int& hits) {
    kSelect(in, m, limits, near, nears, hit, hits);
}
