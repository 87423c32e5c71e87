#include "stopping/path_potential.h"

#include <cmath>

// The vector version is chosen when the program starts, on processors with AVX2; the
// sanitized build (ZORBEX_BASELINE_ONLY) tests the other.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(ZORBEX_BASELINE_ONLY)
#define ZBX_VECTOR_POTENTIAL 1
// GCC 12 warns, inside its own AVX-512 intrinsics, about the undefined vectors they start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace {
constexpr double kPointsPerAngstrom = 200.0; // 1/0.005 Å, the screening table's step
constexpr int kLastCell = 997;               // entries 997 and 998 bound the last cell used

// One point's term for one atom, as the vector version takes it for the points left over.
inline void AddTerm(double x, double y, double z, const Vector& atom, const double* phi,
                    double& potential) {
    const double dx = x - atom.x, dy = y - atom.y, dz = z - atom.z;
    const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double inverseR = 1.0 / R;
    const double t = R * kPointsPerAngstrom;
    const int i = static_cast<int>(t);
    if (i > kLastCell) return; // beyond the table (4.99 Å)
    potential += (phi[i] + (phi[i + 1] - phi[i]) * (t - i)) * inverseR;
}
} // namespace

void AddPathPotentialPortable(const PathPoints& points, const List<Vector>& atoms,
                              const double* phi, double* potential) {
    // Atom by atom over all points: the distances of one atom to the points form one
    // vectorizable loop.
    constexpr int kMaxPoints = 64;
    double R[kMaxPoints], inverseR[kMaxPoints];
    const int count = points.Count < kMaxPoints ? points.Count : kMaxPoints;
    for (auto* node = atoms.Begin; node; node = node->Next) {
        const Vector& atom = node->Data;
        for (int n = 0; n < count; ++n) {
            const double dx = points.X[n] - atom.x, dy = points.Y[n] - atom.y,
                         dz = points.Z[n] - atom.z;
            R[n] = std::sqrt(dx * dx + dy * dy + dz * dz);
            inverseR[n] = 1.0 / R[n];
        }
        for (int n = 0; n < count; ++n) {
            const double t = R[n] * kPointsPerAngstrom;
            const int i = static_cast<int>(t);
            if (i > kLastCell) continue;
            potential[n] += (phi[i] + (phi[i + 1] - phi[i]) * (t - i)) * inverseR[n];
        }
        for (int n = count; n < points.Count; ++n)
            AddTerm(points.X[n], points.Y[n], points.Z[n], atom, phi, potential[n]);
    }
}

#ifdef ZBX_VECTOR_POTENTIAL
bool PathPotentialVectorAvailable() {
    __builtin_cpu_init(); // may run before the library's own constructors
    return __builtin_cpu_supports("avx2");
}

// Four points at a time. The two table entries of a point are adjacent, so they come in one
// 16-byte load; four such pairs are turned into the vectors of lower and upper entries.
__attribute__((target("avx2"))) void AddPathPotentialVector(const PathPoints& points,
                                                            const List<Vector>& atoms,
                                                            const double* phi, double* potential) {
    const __m256d scale = _mm256_set1_pd(kPointsPerAngstrom);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m128i last = _mm_set1_epi32(kLastCell);
    const __m128i zero = _mm_setzero_si128();
    for (auto* node = atoms.Begin; node; node = node->Next) {
        const Vector& atom = node->Data;
        const __m256d ax = _mm256_set1_pd(atom.x), ay = _mm256_set1_pd(atom.y),
                      az = _mm256_set1_pd(atom.z);
        int n = 0;
        for (; n + 4 <= points.Count; n += 4) {
            const __m256d dx = _mm256_sub_pd(_mm256_loadu_pd(points.X + n), ax);
            const __m256d dy = _mm256_sub_pd(_mm256_loadu_pd(points.Y + n), ay);
            const __m256d dz = _mm256_sub_pd(_mm256_loadu_pd(points.Z + n), az);
            const __m256d d2 = _mm256_add_pd(
                _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
            const __m256d R = _mm256_sqrt_pd(d2);
            const __m256d inverseR = _mm256_div_pd(one, R);
            const __m256d t = _mm256_mul_pd(R, scale);
            const __m128i cell = _mm256_cvttpd_epi32(t);
            // Cells 0..997 take part; the others (and a distance too large to convert) add 0.
            const __m128i outside =
                _mm_or_si128(_mm_cmpgt_epi32(cell, last), _mm_cmpgt_epi32(zero, cell));
            const __m128i index = _mm_min_epi32(_mm_max_epi32(cell, zero), last);
            const __m256d a =
                _mm256_castpd128_pd256(_mm_loadu_pd(phi + _mm_extract_epi32(index, 0)));
            const __m256d b =
                _mm256_castpd128_pd256(_mm_loadu_pd(phi + _mm_extract_epi32(index, 1)));
            const __m256d ac =
                _mm256_insertf128_pd(a, _mm_loadu_pd(phi + _mm_extract_epi32(index, 2)), 1);
            const __m256d bd =
                _mm256_insertf128_pd(b, _mm_loadu_pd(phi + _mm_extract_epi32(index, 3)), 1);
            const __m256d lower = _mm256_unpacklo_pd(ac, bd), upper = _mm256_unpackhi_pd(ac, bd);
            const __m256d fraction = _mm256_sub_pd(t, _mm256_cvtepi32_pd(cell));
            const __m256d value =
                _mm256_add_pd(lower, _mm256_mul_pd(_mm256_sub_pd(upper, lower), fraction));
            const __m256d term =
                _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(outside)),
                                 _mm256_mul_pd(value, inverseR));
            _mm256_storeu_pd(potential + n, _mm256_add_pd(_mm256_loadu_pd(potential + n), term));
        }
        for (; n < points.Count; ++n)
            AddTerm(points.X[n], points.Y[n], points.Z[n], atom, phi, potential[n]);
    }
}

bool PathPotentialWideAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

// Eight points at a time, the last ones under a mask: on processors whose divider takes eight
// lanes at once this halves the cost of the square roots and divisions, which bound the loop.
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
            const __mmask8 inside = _mm512_mask_cmp_pd_mask(lanes, t, end, _CMP_LT_OQ);
            const __m256i cell = _mm512_cvttpd_epi32(t);
            alignas(32) int index[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                               _mm256_min_epi32(_mm256_max_epi32(cell, zero), last));
            const __m256d pairs02 =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(phi + index[0])),
                                     _mm_loadu_pd(phi + index[2]), 1);
            const __m256d pairs46 =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(phi + index[4])),
                                     _mm_loadu_pd(phi + index[6]), 1);
            const __m256d pairs13 =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(phi + index[1])),
                                     _mm_loadu_pd(phi + index[3]), 1);
            const __m256d pairs57 =
                _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(phi + index[5])),
                                     _mm_loadu_pd(phi + index[7]), 1);
            const __m512d even = _mm512_insertf64x4(_mm512_castpd256_pd512(pairs02), pairs46, 1);
            const __m512d odd = _mm512_insertf64x4(_mm512_castpd256_pd512(pairs13), pairs57, 1);
            const __m512d lower = _mm512_unpacklo_pd(even, odd);
            const __m512d upper = _mm512_unpackhi_pd(even, odd);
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
const PotentialFunction kPotential = PathPotentialWideAvailable()     ? AddPathPotentialWide
                                     : PathPotentialVectorAvailable() ? AddPathPotentialVector
                                                                      : AddPathPotentialPortable;
} // namespace

void AddPathPotential(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                      double* potential) {
    kPotential(points, atoms, phi, potential);
}
#else
bool PathPotentialVectorAvailable() {
    return false;
}
bool PathPotentialWideAvailable() {
    return false;
}
void AddPathPotentialWide(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                          double* potential) {
    AddPathPotentialPortable(points, atoms, phi, potential);
}
void AddPathPotentialVector(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                            double* potential) {
    AddPathPotentialPortable(points, atoms, phi, potential);
}
void AddPathPotential(const PathPoints& points, const List<Vector>& atoms, const double* phi,
                      double* potential) {
    AddPathPotentialPortable(points, atoms, phi, potential);
}
#endif
