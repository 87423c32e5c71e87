#include "stopping/path_potential.h"

#include <cmath>

#include "support/fatal.h"
#include "support/hand_vectors.h"
#include "support/hot_clones.h"

namespace {
constexpr double kPointsPerAngstrom = 200.0; // 1/0.005 Å, the screening table's step
constexpr int kLastCell = 997;               // entries 997 and 998 bound the last cell used
constexpr int kMaxPoints = 64;               // points of one segment, at most
} // namespace

// Atom by atom over all points, each point's sum keeping the atoms' order: the distances of
// one atom to the points form one vectorizable loop.
ZBX_HOT_CLONES void AddPathPotentialPortable(const PathPoints& points, const List<Vector>& atoms,
                                             const double* phi, double* potential) {
    ZBX_CHECK(points.Count <= kMaxPoints);
    double R[kMaxPoints], inverseR[kMaxPoints];
    for (auto* node = atoms.Begin; node; node = node->Next) {
        const Vector& atom = node->Data;
        for (int n = 0; n < points.Count; ++n) {
            const double dx = points.X[n] - atom.x, dy = points.Y[n] - atom.y,
                         dz = points.Z[n] - atom.z;
            R[n] = std::sqrt(dx * dx + dy * dy + dz * dz);
            inverseR[n] = 1.0 / R[n];
        }
        for (int n = 0; n < points.Count; ++n) {
            const double t = R[n] * kPointsPerAngstrom;
            const int i = static_cast<int>(t);
            if (i > kLastCell) continue; // beyond the table (4.99 Å)
            potential[n] += (phi[i] + (phi[i + 1] - phi[i]) * (t - i)) * inverseR[n];
        }
    }
}

#ifdef ZBX_HAND_VECTORS
bool PathPotentialWideAvailable() {
    return ProcessorHasAvx512();
}

// Eight points at a time, the last ones under a mask: on processors whose divider takes eight
// lanes at once this halves the cost of the square roots and divisions, which bound the loop.
// The two table entries of a point are adjacent, so they come in one load.
__attribute__((target("avx512f"))) void AddPathPotentialWide(const PathPoints& points,
                                                             const List<Vector>& atoms,
                                                             const double* phi, double* potential) {
    constexpr __mmask8 kAll = 0xFF;
    const __m512d scale = _mm512_set1_pd(kPointsPerAngstrom);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d end = _mm512_set1_pd(kLastCell + 1); // t below it: cells 0..997
    const __m256i last = _mm256_set1_epi32(kLastCell);
    const __m256i zero = _mm256_setzero_si256();
    for (auto* node = atoms.Begin; node; node = node->Next) {
        const Vector& atom = node->Data;
        const __m512d ax = _mm512_set1_pd(atom.x), ay = _mm512_set1_pd(atom.y),
                      az = _mm512_set1_pd(atom.z);
        for (int n = 0; n < points.Count; n += 8) {
            const int left = points.Count - n;
            const __mmask8 lanes = left >= 8 ? kAll : __mmask8((1u << left) - 1);
            const __m512d dx = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.X + n), ax);
            const __m512d dy = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.Y + n), ay);
            const __m512d dz = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, points.Z + n), az);
            const __m512d d2 = _mm512_add_pd(
                _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
            const __m512d R = _mm512_sqrt_pd(d2);
            const __m512d inverseR = _mm512_div_pd(one, R);
            const __m512d t = _mm512_mul_pd(R, scale);
            // Cells 0..997 take part; the others (and a distance too large to convert) add
            // nothing, and read the table within its bounds.
            const __mmask8 inside = _mm512_mask_cmp_pd_mask(lanes, t, end, _CMP_LT_OQ);
            const __m256i cell = _mm512_cvttpd_epi32(t);
            alignas(32) int index[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                               _mm256_min_epi32(_mm256_max_epi32(cell, zero), last));
            const double* at[8];
            for (int k = 0; k < 8; ++k) at[k] = phi + index[k];
            __m512d lower, upper;
            LoadPairs8(at, lower, upper);
            const __m512d fraction = _mm512_sub_pd(t, _mm512_cvtepi32_pd(cell));
            const __m512d value =
                _mm512_add_pd(lower, _mm512_mul_pd(_mm512_sub_pd(upper, lower), fraction));
            const __m512d sum = _mm512_maskz_loadu_pd(lanes, potential + n);
            _mm512_mask_storeu_pd(
                potential + n, lanes,
                _mm512_mask_add_pd(sum, inside, sum, _mm512_mul_pd(value, inverseR)));
        }
    }
}

namespace {
using PotentialFunction = void (*)(const PathPoints&, const List<Vector>&, const double*, double*);
const PotentialFunction kPotential =
    PathPotentialWideAvailable() ? AddPathPotentialWide : AddPathPotentialPortable;
} // namespace

void AddPathPotential(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                      double* potential) {
    kPotential(points, atoms, phi, potential);
}
#else
bool PathPotentialWideAvailable() {
    return false;
}
void AddPathPotentialWide(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                          double* potential) {
    AddPathPotentialPortable(points, atoms, phi, potential);
}
void AddPathPotential(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                      double* potential) {
    AddPathPotentialPortable(points, atoms, phi, potential);
}
#endif
