#include "structure/crystal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "structure/atom.h"
#include "structure/basis_site.h"
#include "structure/site_selection.h"
#include "structure/thermal.h"
#include "structure/thermal_factors.h"
#include "support/atomic_file.h"
#include "support/constants.h"
#include "support/fatal.h"
#include "support/frame.h"
#include "support/hot_clones.h"

namespace {
constexpr double kDefaultCell = 5.431; // Å, silicon
constexpr double kFar = 4096.0;        // "nothing found" for path coordinates and miss², Å, Å²

inline double ZeroTiny(double v) {
    return std::fabs(v) < phys::kTiny ? 0.0 : v;
}
} // namespace

void Crystal::RefreshArrays() {
    SiteArrays& a = Arrays;
    const size_t n = Sites.size();
    for (auto* v : {&a.X, &a.Y, &a.Z, &a.FractionA}) v->resize(n);
    a.SpeciesA.resize(n);
    a.SpeciesB.resize(n);
    for (size_t i = 0; i < n; ++i) CopyToArrays(i, Sites[i]);
}

Crystal::Crystal(double cellRange, double interactionRadius, Vector latticeParameter,
                 double ghiLimit, double simultaneousDistance)
    : LatticeParameter(latticeParameter == NullVector
                           ? Vector(kDefaultCell, kDefaultCell, kDefaultCell)
                           : latticeParameter),
      CellRange(cellRange), InteractionRadius(interactionRadius), GhiLimit(ghiLimit),
      SimultaneousDistance(simultaneousDistance),
      ImpactLimit2(interactionRadius * interactionRadius),
      SimultaneousLimit2(interactionRadius * interactionRadius) {}

int Crystal::MakeIt1(double x, double y, double z, int type, int speciesA, int speciesB,
                     double fractionA) {
    ZBX_CHECK(type >= PRIMITIVE && type <= FACE_CENTERED);
    int n = ++NBasis;
    if (n >= kMaxBasisSites)
        Fatal(ExitCode::kTooManySites,
              "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached %d %d", n,
              kMaxBasisSites);
    int N = static_cast<int>(2.0 * (CellRange + 0.5) + 2.0) / 2;
    NX = NY = NZ = N;
    // Reduce into (-1/2, 1/2]: 0.25 stays, 0.75 becomes -0.25.
    double rx = x - std::trunc(2.0 * x), ry = y - std::trunc(2.0 * y), rz = z - std::trunc(2.0 * z);
    const Vector* offsets = nullptr;
    const int count = CentringOffsets(type, &offsets);
    for (int i = -NZ; i < NZ; ++i)
        for (int j = -NY; j < NY; ++j)
            for (int k = -NX; k < NX; ++k) {
                Sites.push_back(
                    Site(speciesA, n, Vector(rx + k, ry + j, -(rz + i)), speciesB, fractionA));
                for (int e = 0; e < count; ++e) {
                    const Vector& o = offsets[e];
                    Sites.push_back(Site(speciesA, n,
                                         Vector(rx + k + o.x, ry + j + o.y, -(rz + i + o.z)),
                                         speciesB, fractionA));
                }
            }
    return int(Sites.size());
}

int Crystal::SetLattice(double a, double b, double c, double alpha, double beta, double gamma) {
    ZBX_CHECK(a > 0 && b > 0 && c > 0);
    ZBX_CHECK(alpha > 0 && beta > 0 && gamma > 0);
    double ca = std::cos(alpha * phys::kDegToRad);
    double cb = std::cos(beta * phys::kDegToRad);
    double cg = std::cos(gamma * phys::kDegToRad);
    double sg = std::sin(gamma * phys::kDegToRad);
    double t = (ca - cb * cg) / sg;
    double v = std::sqrt(1.0 - cb * cb - t * t);
    Vector A(ZeroTiny(a), 0.0, 0.0);
    Vector B(ZeroTiny(b * cg), ZeroTiny(b * sg), 0.0);
    Vector C(ZeroTiny(c * cb), ZeroTiny(c * t), ZeroTiny(c * v));
    for (Site& site : Sites) {
        Vector& p = site.R;
        Vector r = p.x * A + p.y * B + p.z * C;
        p = Vector(ZeroTiny(r.x), ZeroTiny(r.y), ZeroTiny(r.z));
    }
    Volume = a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
    int perCell = int(Sites.size()) / (NX * NY * NZ * 8);
    MeanRadius2 = std::pow((3.0 * Volume) / (4.0 * phys::kPi * perCell), 2.0 / 3.0);
    Density = perCell / Volume * phys::kAngstrom3PerCm3;
    NBasis = -1;
    return int(Sites.size());
}

int Crystal::MakeNeighbors(double x, double y, double z) {
    int m = ++NBasis;
    if (m >= kMaxBasisSites)
        Fatal(ExitCode::kTooManySites,
              "# Error: Crystal::MakeNeighbors, Maximum number of lattice sites reached");
    const Vector& L = LatticeParameter;
    Vector q(L.x * x, L.y * y, -L.z * z);
    double radius = std::max({L.x, L.y, L.z}) * std::sqrt(3.0) / 2.0 + InteractionRadius;
    std::vector<Site>& environment = Neighbors[m];
    for (const Site& site : Sites) {
        if (Distance(site.R, q) < radius) {
            Site s = site;
            s.R = s.R - q;
            environment.push_back(s);
        }
    }
    // By distance from the basis site; equal distances keep the block's order.
    std::stable_sort(environment.begin(), environment.end(), [](const Site& a, const Site& b) {
        return SiteDistance(&a, &NullVector) < SiteDistance(&b, &NullVector);
    });
    return int(environment.size());
}

int Crystal::Finalize(double cellRange, double interactionRadius, Vector latticeParameter,
                      double ghiLimit, double simultaneousDistance) {
    CellRange = cellRange;
    InteractionRadius = interactionRadius;
    LatticeParameter = latticeParameter == NullVector
                           ? Vector(kDefaultCell, kDefaultCell, kDefaultCell)
                           : latticeParameter;
    GhiLimit = ghiLimit;
    SimultaneousDistance = simultaneousDistance;
    ImpactLimit2 = SimultaneousLimit2 = interactionRadius * interactionRadius;
    Sites = Neighbors[0];
    RefreshArrays();
    // Every environment holds as many sites as the first, so that Sites can take any of them
    // in place (RotateAbout): the farthest dropped, or far copies of the farthest added, which
    // never come near an ion.
    const size_t n = Neighbors[0].size();
    for (int b = 1; b <= NBasis && b < kMaxBasisSites; ++b) {
        std::vector<Site>& environment = Neighbors[b];
        if (environment.size() > n) environment.resize(n);
        if (environment.empty()) continue;
        Site far = environment.back();
        far.R = far.R * 1e6;
        environment.resize(n, far);
    }
    return 1;
}

int Crystal::ShowToXMol(const char* fileName, const std::vector<Atom>& atoms, const Frame& frame) {
    int written = 0;
    WriteResultFile(
        fileName, "w",
        [&](FILE* f) {
            std::fprintf(f, "%d\n\n", int(Sites.size()));
            for (const Site& s : Sites) {
                Vector w = Transform(frame, s.R);
                const char* symbol = "X"; // an empty site
                if (s.Species >= 1 && size_t(s.Species) <= atoms.size())
                    symbol = atoms[size_t(s.Species) - 1].GetSymbol();
                ++written;
                std::fprintf(f, "%s %#10.6g %#10.6g %#10.6g\n", symbol, w.x, w.y, w.z);
            }
            return true; // the stream's error flag tells
        },
        "# Error: Crystal::ShowToXMol, Can not open the file");
    return written;
}

int Crystal::Rotate(const double M[3][3]) {
    if (Rebased) ResetRotation(); // the first environment's species and basis numbers back
    const std::vector<Site>& reference = Neighbors[0];
    const size_t n = std::min(reference.size(), Sites.size());
    const size_t mirrored = Arrays.X.size();
    for (size_t i = 0; i < n; ++i) {
        const Vector& r = reference[i].R;
        const Vector R(M[0][0] * r.x + M[0][1] * r.y + M[0][2] * r.z,
                       M[1][0] * r.x + M[1][1] * r.y + M[1][2] * r.z,
                       M[2][0] * r.x + M[2][1] * r.y + M[2][2] * r.z);
        Sites[i].R = R;
        if (i < mirrored) {
            Arrays.X[i] = R.x;
            Arrays.Y[i] = R.y;
            Arrays.Z[i] = R.z;
        }
    }
    return int(n);
}

int Crystal::RotateAbout(int basis, const double M[3][3]) {
    ZBX_CHECK(basis >= 0 && basis < kMaxBasisSites);
    const std::vector<Site>& environment = Neighbors[basis];
    ZBX_CHECK(environment.size() == Sites.size()); // made equal by Finalize
    const size_t n = Sites.size();
    const size_t mirrored = Arrays.X.size();
    for (size_t i = 0; i < n; ++i) {
        const Vector& r = environment[i].R;
        Site& site = Sites[i];
        site = environment[i];
        site.R = Vector(M[0][0] * r.x + M[0][1] * r.y + M[0][2] * r.z,
                        M[1][0] * r.x + M[1][1] * r.y + M[1][2] * r.z,
                        M[2][0] * r.x + M[2][1] * r.y + M[2][2] * r.z);
        if (i < mirrored) CopyToArrays(i, site);
    }
    Rebased = basis != 0;
    return int(n);
}

void Crystal::CopyToArrays(size_t i, const Site& s) {
    SiteArrays& a = Arrays;
    a.X[i] = s.R.x;
    a.Y[i] = s.R.y;
    a.Z[i] = s.R.z;
    a.FractionA[i] = s.FractionA;
    a.SpeciesA[i] = s.SpeciesA;
    a.SpeciesB[i] = s.SpeciesB;
}

int Crystal::ResetRotation() {
    const std::vector<Site>& reference = Neighbors[0];
    const size_t n = std::min(reference.size(), Sites.size());
    const size_t mirrored = Arrays.X.size();
    for (size_t i = 0; i < n; ++i) {
        if (Rebased) {
            Sites[i] = reference[i]; // the species and basis numbers of another environment too
            if (i < mirrored) CopyToArrays(i, Sites[i]);
            continue;
        }
        Sites[i].R = reference[i].R;
        if (i < mirrored) {
            Arrays.X[i] = reference[i].R.x;
            Arrays.Y[i] = reference[i].R.y;
            Arrays.Z[i] = reference[i].R.z;
        }
    }
    Rebased = false;
    return int(n);
}

namespace {
// The sites of one chunk displaced (amplitude times signed quantile, by component), then their
// squared distances to the ion, projections on its direction and squared impact parameters:
// ThermalDisplace's sums, in its order; then Dot's, written out (through Vector temporaries
// the loop vectorizes less well: 2 % of a run). Inlined into each clone of the search.
struct ChunkGeometry {
    double Rx[kPartnerChunk], Ry[kPartnerChunk], Rz[kPartnerChunk];
    double Distance2[kPartnerChunk], Projection[kPartnerChunk], Impact2[kPartnerChunk];
};
__attribute__((always_inline)) inline void DisplaceChunk(const double* sx, const double* sy,
                                                         const double* sz, const double* amplitude,
                                                         const double* qx, const double* qy,
                                                         const double* qz, int m, const Vector& I,
                                                         const Vector& D, ChunkGeometry& out) {
    for (int c = 0; c < m; ++c) {
        out.Rx[c] = sx[c] + amplitude[c] * qx[c];
        out.Ry[c] = sy[c] + amplitude[c] * qy[c];
        out.Rz[c] = sz[c] + amplitude[c] * qz[c];
        const double dx = out.Rx[c] - I.x, dy = out.Ry[c] - I.y, dz = out.Rz[c] - I.z;
        out.Distance2[c] = dx * dx + dy * dy + dz * dz;
        out.Projection[c] = dx * D.x + dy * D.y + dz * D.z;
        out.Impact2[c] = out.Distance2[c] - out.Projection[c] * out.Projection[c];
    }
}

// The ahead site of least impact parameter beyond the limit (the first on a tie) among the m
// of a chunk, if below minMiss (which it lowers); -1 when none.
__attribute__((always_inline)) inline int NearestMiss(const ChunkGeometry& g, int m, double oldGhi,
                                                      double impactLimit2, double& minMiss) {
    int miss = -1;
    for (int c = 0; c < m; ++c) {
        const bool candidate = oldGhi < g.Projection[c] && !(g.Impact2[c] < impactLimit2);
        if (candidate && g.Impact2[c] < minMiss) {
            minMiss = g.Impact2[c];
            miss = c;
        }
    }
    return miss;
}
// The draws of a chunk's sites and their species: SpeciesHeld of site c takes uniforms[4c].
struct ChunkDraws {
    int32_t Uniforms[4 * kPartnerChunk], Signs[3 * kPartnerChunk];
    const double* FractionA;
    const int *SpeciesA, *SpeciesB;
};

// Site c of a chunk (its undisplaced site S) as this draw displaced it, with the species it
// holds.
__attribute__((always_inline)) inline Site Displaced(const Site& S, const ChunkGeometry& g,
                                                     const ChunkDraws& d, int c) {
    Site site = S;
    site.Species = static_cast<uint8_t>(
        SpeciesHeld(d.Uniforms[4 * c], d.FractionA[c], d.SpeciesA[c], d.SpeciesB[c]));
    site.R = Vector(g.Rx[c], g.Ry[c], g.Rz[c]);
    return site;
}

// The nearest partner so far: its projection and squared impact parameter, and where the
// window of partners simultaneous with it ends (Å, Å²).
struct NearestPartner {
    double Projection = kFar, Impact2 = kFar, WindowEnd = kFar;
};

// The hits of a chunk (sites ahead within the impact limit) between the depths depthMin and
// depthMax become partners, appended in site order; the nearest so far (with the partners
// within `window` of it) is followed in `best`, its site in `nearest`. Returns how many.
__attribute__((always_inline)) inline int
TakeHits(const int* hitOnes, int hits, const ChunkGeometry& g, const ChunkDraws& d,
         const Site* sites, const Vector& B, const Frame& frame, double depthMin, double depthMax,
         double window, NearestPartner& best, Site& nearest, std::vector<Particle>& partners) {
    int found = 0;
    for (int n = 0; n < hits; ++n) {
        const int c = hitOnes[n];
        const double proj = g.Projection[c];
        // Beyond the window of the nearest partner so far: the last pass would drop it (the
        // window only narrows).
        if (!(proj <= best.WindowEnd)) continue;
        const double depth = ProjectX(frame, Vector(g.Rx[c], g.Ry[c], g.Rz[c]) + B);
        if (!(depthMin <= depth && depth <= depthMax)) continue;
        const Site displaced = Displaced(sites[c], g, d, c);
        if (proj < best.Projection) {
            best.Projection = proj;
            best.WindowEnd = proj + window;
            best.Impact2 = g.Impact2[c];
            nearest = displaced;
        }
        Particle T;
        static_cast<Site&>(T) = displaced;
        T.Org = sites[c].R;
        partners.push_back(T);
        ++found;
    }
    return found;
}
} // namespace

// Keeps the nearest partner (projection bestProj, squared impact parameter bestB2) and those
// simultaneous with it: within the window ghiMax, and both inside the interaction radius of
// each other's scattering point. minMiss becomes the least squared impact parameter kept.
int Crystal::KeepSimultaneous(std::vector<Particle>& partners, const Particle& ion, double bestProj,
                              double ghiMax, double bestB2, double& minMiss) const {
    minMiss = bestB2;
    size_t kept = 0;
    for (size_t i = 0; i < partners.size(); ++i) {
        const Vector d = partners[i].R - ion.R;
        const double proj = Dot(d, ion.Dir);
        const double b2 = Dot(d, d) - proj * proj;
        bool keep;
        if (proj <= bestProj) {
            keep = true;
        } else if (proj > ghiMax) {
            keep = false;
        } else {
            double t = SimultaneousLimit2 - (proj - bestProj) * (proj - bestProj);
            keep = !(b2 > t || bestB2 > t);
        }
        if (keep) {
            minMiss = std::min(minMiss, b2);
            if (kept != i) partners[kept] = partners[i];
            ++kept;
        }
    }
    partners.resize(kept);
    return int(kept);
}

ZBX_HOT_CLONES int Crystal::FindPartners(PartnerSearch& search, Particle& ion, RandomGenerator& g,
                                         LibraryRandState& signStream, const ThermalTable& thermal,
                                         const Frame& frame, double depthMin,
                                         double depthMax) const {
    std::vector<Particle>& partners = search.Candidates;
    std::vector<Vector>& NearAtoms = search.NearAtoms;
    double& minMiss = search.MinMiss;
    Site& CurrentSite = search.NearestSite;
    const double oldGhi = ion.Ghi + phys::kTiny;
    ZBX_CHECK(oldGhi >= GhiLimit);
    NearestPartner best;
    double missProj = kFar;
    minMiss = kFar;
    Site missSite(0, 0, NullVector, 0, 1.0);
    const Vector B = ion.Abs - ion.R; // cell frame -> target coordinates
    NearAtoms.clear();

    // Every examined site costs four draws of g and three of rand(), in site order, whether
    // or not it becomes a candidate: the displacement comes first, the tests after.
    const double limit2 = kNearAtomRadius * kNearAtomRadius;
    const SiteArrays& A = Arrays; // made by Finalize or RefreshArrays
    const int count = int(A.X.size());
    ZBX_CHECK(size_t(count) == Sites.size());
    // The sites go in chunks of kChunk: the draws of a chunk come in one block, then every
    // site is displaced and measured in one pass over the environment's arrays, and then, in
    // site order, the near atoms and the hits (sites ahead of the ion within the impact limit,
    // the only possible partners) are picked out. The nearest miss (the ahead site of least
    // impact parameter beyond the limit, the first on a tie) only matters when no site becomes
    // a partner, so a chunk looks for it only while none has.
    constexpr int kChunk = kPartnerChunk;
    static_assert(4 * kChunk <= kUniformBlock && 3 * kChunk <= kLibraryRandBlock, "block");
    ChunkDraws draws;
    // The displacement as amplitude times signed quantile, by component (one pass over the
    // draws), then the displaced positions and their geometry (one vectorizable pass).
    double amplitude[kChunk], qx[kChunk], qy[kChunk], qz[kChunk];
    ChunkGeometry geometry;
    const ChunkGeometry& G = geometry;
    int nearOnes[kChunk + 3], hitOnes[kChunk + 3];
    int found = 0; // sites that became partners
    for (int first = 0; first < count; first += kChunk) {
        const int m = std::min(kChunk, count - first);
        UniformBlock(g, draws.Uniforms, 4 * m);
        LibraryRandBlock(signStream, draws.Signs, 3 * m);
        draws.FractionA = A.FractionA.data() + first;
        draws.SpeciesA = A.SpeciesA.data() + first;
        draws.SpeciesB = A.SpeciesB.data() + first;
        ThermalFactors({thermal.Values, draws.Uniforms, draws.Signs, draws.FractionA,
                        draws.SpeciesA, draws.SpeciesB},
                       m, amplitude, qx, qy, qz);
        DisplaceChunk(A.X.data() + first, A.Y.data() + first, A.Z.data() + first, amplitude, qx, qy,
                      qz, m, ion.R, ion.Dir, geometry);
        int nears = 0, hits = 0;
        SelectSites({G.Distance2, G.Projection, G.Impact2}, m, {limit2, oldGhi, ImpactLimit2},
                    nearOnes, nears, hitOnes, hits);
        for (const int* c = nearOnes; c < nearOnes + nears; ++c)
            NearAtoms.push_back(Vector(G.Rx[*c], G.Ry[*c], G.Rz[*c]) + B);
        found += TakeHits(hitOnes, hits, geometry, draws, &Sites[size_t(first)], B, frame, depthMin,
                          depthMax, search.SinglePartner ? 0.0 : SimultaneousDistance, best,
                          CurrentSite, partners);
        if (found > 0) continue;
        const int miss = NearestMiss(geometry, m, oldGhi, ImpactLimit2, minMiss);
        if (miss >= 0) {
            missProj = G.Projection[miss];
            missSite = Displaced(Sites[size_t(first + miss)], geometry, draws, miss);
        }
    }

    if (partners.empty()) {
        if (missProj == kFar) missProj = GhiLimit;
        ion.Ghi = missProj;
        CurrentSite = missSite;
        return 0;
    }

    return KeepSimultaneous(partners, ion, best.Projection, best.WindowEnd, best.Impact2, minMiss);
}
