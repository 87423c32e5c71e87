#include "structure/crystal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "structure/atom.h"
#include "structure/basis_site.h"
#include "structure/thermal.h"
#include "support/frame.h"
#include "support/library_rand.h"
#include "test_util.h"

namespace {

// The diamond structure of Si with the block size the system uses.
Crystal Diamond() {
    Crystal c(1.5, 2.7155, Vector(5.431, 5.431, 5.431), 0.1, 0.5);
    c.MakeIt1(0, 0, 0, FACE_CENTERED, 1, 1, 1.0);
    c.MakeIt1(0.25, 0.25, 0.25, FACE_CENTERED, 1, 1, 1.0);
    c.SetLattice(5.431, 5.431, 5.431, 90, 90, 90);
    c.MakeNeighbors(0, 0, 0);
    c.MakeNeighbors(0.25, 0.25, 0.25);
    c.Finalize(1.5, 2.7155, Vector(5.431, 5.431, 5.431), 0.1, 0.5);
    return c;
}
} // namespace

TEST(Crystal, FaceCenteredBlockAndDiamondCellFigures) {
    Crystal fcc(1.5, 2.7155, NullVector, 0.1, 0.5);
    EXPECT_EQ(Vector(5.431, 5.431, 5.431), fcc.LatticeParameter);
    EXPECT_EQ(864, fcc.MakeIt1(0, 0, 0, FACE_CENTERED, 1, 1, 1.0));
    EXPECT_EQ(3, fcc.NX);
    EXPECT_EQ(864, fcc.SetLattice(5.431, 5.431, 5.431, 90, 90, 90));
    // 4 sites per cell: (3V/(4π·4))^(2/3).
    EXPECT_SOFT_EQ(std::pow(3 * fcc.Volume / (4 * M_PI * 4), 2.0 / 3.0), fcc.MeanRadius2);

    Crystal si(1.5, 2.7155, NullVector, 0.1, 0.5);
    si.MakeIt1(0, 0, 0, FACE_CENTERED, 1, 1, 1.0);
    EXPECT_EQ(1728, si.MakeIt1(0.25, 0.25, 0.25, FACE_CENTERED, 1, 1, 1.0));
    si.SetLattice(5.431, 5.431, 5.431, 90, 90, 90);
    EXPECT_NEAR(160.191, si.Volume, 5e-4);
    EXPECT_NEAR(4.994e22, si.Density, 5e18); // 8 sites per cell
    EXPECT_NEAR(1.684, std::sqrt(si.MeanRadius2), 1e-3);
    EXPECT_EQ(-1, si.NBasis);
}

TEST(Crystal, BasisPositionsAreReducedAndSitesNumbered) {
    Crystal c(0.5, 2.7155, NullVector, 0.1, 0.5);
    c.MakeIt1(0.75, 0.25, 0.5, PRIMITIVE, 2, 2, 1.0);
    // N = 2: i, j, k from -2 to 1; the first site has k = j = i = -2.
    const Site& first = c.Sites.front();
    EXPECT_EQ(Vector(-0.25 - 2, 0.25 - 2, -(-0.5 - 2)), first.R); // 0.75 → -0.25, 0.5 → -0.5
    EXPECT_EQ(0, first.Basis);
    EXPECT_EQ(2, first.Species);
    c.MakeIt1(0, 0, 0, BODY_CENTERED, 3, 4, 0.5);
    const Site& last = c.Sites.back();
    EXPECT_EQ(1, last.Basis);
    EXPECT_EQ(Vector(1.5, 1.5, -1.5), last.R); // the body centre of the last cell
    EXPECT_EQ(3, last.SpeciesA);
    EXPECT_EQ(4, last.SpeciesB);
    EXPECT_EQ(0.5, last.FractionA);
}

TEST(Crystal, ThirtyBasisSitesAreAcceptedTheThirtyFirstEndsTheRun) {
    Crystal c(0.0, 2.7155, NullVector, 0.1, 0.5);
    for (int n = 0; n < 30; ++n) c.MakeIt1(0.01 * n, 0, 0, PRIMITIVE, 1, 1, 1.0);
    EXPECT_EQ(29, c.Sites.back().Basis);
    EXPECT_EXIT(c.MakeIt1(0.5, 0, 0, PRIMITIVE, 1, 1, 1.0), zbxtest::ExitsWith(401),
                "# Error: Crystal::MakeIt1, Maximum number of lattice sites reached 30 30");
}

TEST(CrystalDeathTest, BadTypeAndCellAreInternalErrors) {
    Crystal c;
    EXPECT_DEATH(c.MakeIt1(0, 0, 0, 7, 1, 1, 1.0), "PRIMITIVE");
    EXPECT_DEATH(c.SetLattice(0, 1, 1, 90, 90, 90), "a > 0");
}

TEST(Crystal, CellVectorsAreCleanedOfRoundingNoise) {
    Crystal c(0.0, 2.7155, NullVector, 0.1, 0.5);
    c.MakeIt1(0, 0, 0, PRIMITIVE, 1, 1, 1.0);
    c.MakeIt1(0.3, 0.2, 0.1, PRIMITIVE, 1, 1, 1.0);
    c.SetLattice(5.431, 5.431, 5.431, 90, 90, 90);
    for (const auto& n : c.Sites) {
        // Cubic: every position is an exact product of the cell units (no 6e-17 residues).
        const Vector& r = n.R;
        for (double v : {r.x, r.y, r.z}) EXPECT_TRUE(v == 0.0 || std::fabs(v) >= 1.0862e-05);
    }

    // Hexagonal cell: gamma 120°, positions along the second edge get both components.
    Crystal h(0.0, 2.7155, Vector(3, 3, 5), 0.1, 0.5);
    h.MakeIt1(0, 0.5, 0, PRIMITIVE, 1, 1, 1.0); // reduced to y = -0.5 (trunc(1.0) = 1)
    h.SetLattice(3, 3, 5, 90, 90, 120);
    Vector r = h.Sites.front().R; // cell units (-1, -1.5, 1)
    EXPECT_NEAR(-1 * 3 + -1.5 * 3 * std::cos(2 * M_PI / 3), r.x, 1e-12);
    EXPECT_NEAR(-1.5 * 3 * std::sin(2 * M_PI / 3), r.y, 1e-12);
    EXPECT_NEAR(5.0, r.z, 1e-12);
    EXPECT_NEAR(3 * 3 * 5 * std::sin(2 * M_PI / 3), h.Volume, 1e-9);
}

TEST(Crystal, EnvironmentsAreSortedAndCentredOnTheBasisSite) {
    Crystal si = Diamond();
    ASSERT_GT(int(si.Sites.size()), 50);
    EXPECT_EQ(1, si.NBasis); // two environments made
    double previous = -1;
    for (const auto& n : si.Sites) {
        double d = Norm(n.R);
        EXPECT_GE(d, previous);
        EXPECT_LT(d, 5.431 * std::sqrt(3.0) / 2 + 2.7155);
        previous = d;
    }
    EXPECT_EQ(NullVector, si.Sites.front().R); // the basis site itself
    // Four nearest neighbours at a√3/4.
    EXPECT_NEAR(5.431 * std::sqrt(3.0) / 4, Norm(si.Sites[1].R), 1e-12);
    EXPECT_NEAR(5.431 * std::sqrt(3.0) / 4, Norm(si.Sites[4].R), 1e-12);
    EXPECT_GT(Norm(si.Sites[5].R), 3.0);
    // The second environment, built around (0.25, 0.25, 0.25) → (a/4, a/4, -a/4), also has its
    // own site at the centre.
    EXPECT_EQ(NullVector, si.Neighbors[1].front().R);
}

TEST(Crystal, RotateTurnsTheReferenceSitesAndResetRestoresThem) {
    Crystal si = Diamond();
    double M[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}; // 90° about z
    int n = si.Rotate(M);
    EXPECT_EQ(int(si.Neighbors[0].size()), n);
    const Vector ref = si.Neighbors[0][1].R;
    EXPECT_EQ(Vector(-ref.y, ref.x, ref.z), si.Sites[1].R);
    si.Rotate(M); // always from the reference: two calls are not 180°
    EXPECT_EQ(Vector(-ref.y, ref.x, ref.z), si.Sites[1].R);
    EXPECT_EQ(n, si.ResetRotation());
    EXPECT_EQ(ref, si.Sites[1].R);
}

// A compound seen about one of its atoms keeps that atom's own neighbours: rock salt, where
// each atom's six nearest neighbours are of the other species.
TEST(Crystal, RotateAboutSeesTheCrystalFromABasisSiteOfItsOwn) {
    Crystal nacl(1.5, 2.7155, Vector(5.64, 5.64, 5.64), 0.1, 0.5);
    nacl.MakeIt1(0, 0, 0, FACE_CENTERED, 1, 1, 1.0);
    nacl.MakeIt1(0.5, 0, 0, FACE_CENTERED, 2, 2, 1.0);
    nacl.SetLattice(5.64, 5.64, 5.64, 90, 90, 90);
    nacl.MakeNeighbors(0, 0, 0);
    nacl.MakeNeighbors(0.5, 0, 0);
    nacl.Finalize(1.5, 2.7155, Vector(5.64, 5.64, 5.64), 0.1, 0.5);
    // Every environment as long as the first, so that the sites can take any of them.
    ASSERT_EQ(nacl.Sites.size(), nacl.Neighbors[1].size());

    auto firstShell = [&](int species) {
        // The site at the centre, then six of the other species at a/2.
        EXPECT_EQ(NullVector, nacl.Sites[0].R);
        EXPECT_EQ(species, nacl.Sites[0].Species);
        for (int i = 2; i <= 7; ++i) {
            EXPECT_NEAR(2.82, Norm(nacl.Sites[i - 1].R), 1e-9);
            EXPECT_NE(species, nacl.Sites[i - 1].Species) << "neighbour " << i;
        }
        // The search's arrays say the same.
        EXPECT_EQ(species, nacl.Arrays.SpeciesA[0]);
        EXPECT_EQ(nacl.Sites[1].R.x, nacl.Arrays.X[1]);
    };
    const double M[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}; // 90° about z
    nacl.RotateAbout(1, M);
    EXPECT_TRUE(nacl.Rebased);
    firstShell(2);
    const Vector ref = nacl.Neighbors[1][2].R;
    EXPECT_EQ(Vector(-ref.y, ref.x, ref.z), nacl.Sites[2].R);
    nacl.RotateAbout(0, M);
    firstShell(1);
    nacl.RotateAbout(1, M);
    nacl.Rotate(M); // the first environment, species included
    firstShell(1);
    nacl.RotateAbout(1, M);
    nacl.ResetRotation();
    firstShell(1);
    EXPECT_FALSE(nacl.Rebased);
    EXPECT_EQ(nacl.Neighbors[0][3].R, nacl.Sites[3].R);
}

TEST(Crystal, XYZPictureListsEverySiteInTheWaferFrame) {
    zbxtest::TempDir dir;
    std::vector<Atom> atoms;
    atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    const Frame frame = MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0);
    Crystal c(0.0, 2.7155, NullVector, 0.1, 0.5);
    c.MakeIt1(0, 0, 0, PRIMITIVE, 1, 1, 1.0);
    c.SetLattice(5.431, 5.431, 5.431, 90, 90, 90);
    EXPECT_EQ(8, c.ShowToXMol("Layer_01.xyz", atoms, frame));
    std::string text = zbxtest::ReadFile("Layer_01.xyz");
    EXPECT_EQ(0u, text.find("8\n\nSi   -5.43100   -5.43100   -5.43100\n"));
    EXPECT_EXIT(c.ShowToXMol("no/such/dir/x.xyz", atoms, frame), zbxtest::ExitsWith(301),
                "# Error: Crystal::ShowToXMol, Can not open the file no/such/dir/x.xyz \\(No such "
                "file or directory\\)");
    atoms.clear();
}

// Partner search on hand-placed sites, without vibration, in the identity frame.
class FindPartnersTest : public ::testing::Test {
protected:
    Crystal c{1.5, 2.7155, NullVector, 0.1, 0.5};
    Particle ion;
    PartnerSearch search;
    std::vector<Particle>& partners = search.Candidates;
    std::vector<Vector>& NearAtoms = search.NearAtoms;
    double& minMiss = search.MinMiss;
    RandomGenerator g;
    LibraryRandState signs;
    ThermalTable still; // no vibration
    Frame frame;        // the identity

    void SetUp() override {
        Init(g, 1, 2);
        ion.R = NullVector;
        ion.Abs = Vector(100, 0, 0);
        ion.Dir = Vector(1, 0, 0);
        ion.Ghi = 0.1;
    }
    void AddSite(double x, double y, double z, double fraction = 1.0) {
        c.Sites.push_back(Site(1, 0, Vector(x, y, z), 2, fraction));
    }
    int Search(double depthMin = -1e10, double depthMax = 1e10) {
        c.RefreshArrays(); // the sites were added by hand
        return c.FindPartners(search, ion, g, signs, still, frame, depthMin, depthMax);
    }
};

TEST_F(FindPartnersTest, NothingAheadSetsGhiToTheLimitOrToTheNearestMiss) {
    AddSite(-2, 0, 0); // behind
    EXPECT_EQ(0, Search());
    EXPECT_EQ(0.1, ion.Ghi);
    EXPECT_EQ(4096.0, minMiss);

    AddSite(2, 3, 0); // ahead, outside the interaction radius: the nearest miss
    ion.Ghi = 0.1;
    EXPECT_EQ(0, Search());
    EXPECT_EQ(2.0, ion.Ghi);
    EXPECT_EQ(9.0, minMiss);
    EXPECT_EQ(Vector(2, 3, 0), search.NearestSite.R);

    // A site within the interaction radius but outside the depth window is neither a partner
    // nor a miss; a nearer miss later in the list (b² = 7.84, deeper than the window: the
    // window is for partners only) wins.
    AddSite(1.0, 0, 0);
    AddSite(3, 0, 2.8);
    ion.Ghi = 0.1;
    EXPECT_EQ(0, Search(-1e10, 100.5));
    EXPECT_EQ(3.0, ion.Ghi);
    EXPECT_NEAR(7.84, minMiss, 1e-14);
    EXPECT_EQ(Vector(3, 0, 2.8), search.NearestSite.R);
}

TEST_F(FindPartnersTest, WindowExcludesOldGhiAndIncludesGhiMax) {
    const double oldGhi = ion.Ghi + 1.0862e-05;
    AddSite(oldGhi, 0.3, 0);     // exactly at OldGhi: not a candidate
    AddSite(1.0, 0.2, 0);        // the primary partner: ghiMax = 1.5
    AddSite(1.5, -0.2, 0);       // exactly at ghiMax: kept
    AddSite(1.5 + 1e-9, 0, 0.1); // beyond ghiMax
    EXPECT_EQ(2, Search());
    EXPECT_EQ(1.0, partners[0].R.x);
    EXPECT_EQ(1.5, partners[1].R.x);
    EXPECT_EQ(Vector(1.0, 0.2, 0), search.NearestSite.R);
    EXPECT_NEAR(0.04, minMiss, 1e-15);
    // Candidates carry the undisplaced site as Org and the target frame offset is kept.
    EXPECT_EQ(Vector(1.0, 0.2, 0), partners[0].Org);
    EXPECT_EQ(kLatticeAtom, partners[0].State);
}

// In an amorphous medium (the calibrated model) only the nearest partner is taken: what the
// window of simultaneous partners would add is met by the steps after.
TEST_F(FindPartnersTest, ASinglePartnerSearchKeepsTheNearestAlone) {
    AddSite(1.0, 0.2, 0);  // the nearest
    AddSite(1.3, -0.2, 0); // inside the simultaneous window
    search.SinglePartner = true;
    EXPECT_EQ(1, Search());
    EXPECT_EQ(1.0, partners[0].R.x);
    EXPECT_NEAR(0.04, minMiss, 1e-15);
    partners.clear();
    search.SinglePartner = false;
    EXPECT_EQ(2, Search());
}

TEST_F(FindPartnersTest, AtomsAtOnePathCoordinateAreBothPartners) {
    AddSite(1.0, 0.5, 0);
    AddSite(1.0, -0.5, 0);
    EXPECT_EQ(2, Search());
    EXPECT_NEAR(0.25, minMiss, 1e-15);
}

TEST_F(FindPartnersTest, SimultaneityTestRemovesWidePartners) {
    AddSite(1.0, 0.0, 0);   // primary, b² = 0
    AddSite(1.45, 2.69, 0); // b² = 7.236 < 2.7155², but above 2.7155² - 0.45²
    EXPECT_EQ(1, Search());
    EXPECT_EQ(0.0, minMiss);
}

TEST_F(FindPartnersTest, DepthWindowAndNearAtoms) {
    AddSite(1.0, 0.0, 0);
    AddSite(2.9, 0.0, 0.1); // near (within 3 Å), ahead, deeper than the window
    AddSite(-3.5, 0, 0);    // not near
    EXPECT_EQ(1, Search(0.0, 101.5));
    ASSERT_EQ(2, int(NearAtoms.size()));
    EXPECT_EQ(Vector(101, 0, 0), NearAtoms.front()); // target-frame position
}

TEST_F(FindPartnersTest, EachSiteDrawsFourUniformsAndThreeRands) {
    for (int n = 0; n < 5; ++n) AddSite(0.5 + n, 0.1, 0.0, 0.5);
    RandomGenerator replay = g;
    LibraryRandState replaySigns = signs;
    Search();
    for (int n = 0; n < 20; ++n) Uniform(replay);
    EXPECT_EQ(Uniform(replay), Uniform(g));
    for (int n = 0; n < 15; ++n) LibraryRand(replaySigns);
    EXPECT_EQ(LibraryRand(replaySigns), LibraryRand(signs));
}

TEST_F(FindPartnersTest, OccupancyPicksTheSecondSpeciesWithItsProbability) {
    int second = 0;
    AddSite(1.0, 0.0, 0.0, 0.25);
    for (int n = 0; n < 4000; ++n) {
        ion.Ghi = 0.1;
        Search();
        second += partners.front().Species == 2;
        partners.clear();
    }
    // Binomial: 3000 ± 27 expected.
    EXPECT_NEAR(3000, second, 150);
}

TEST(FindPartnersVibrating, AgreesWithDisplacingEveryAtom) {
    // A Si environment with a large vibration amplitude (0.3 Å, so that atoms often cross the
    // 3 Å and path-coordinate bounds), ions at random places and in random directions: the
    // search must give what displacing every atom with the replayed draws gives. Now and then
    // the crystal is turned, through itself or through a copy (which shares its sites), or
    // turned back: the search must see the sites as they are now.
    std::vector<Atom> atoms;
    atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    ThermalTable thermal;
    MakeThermalTables(thermal, atoms, 300.0);
    atoms.clear();
    thermal.Values[kThermalQuantiles + 1] = 0.3;
    const Frame frame = MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0);
    Crystal c = Diamond();
    RandomGenerator g, pick;
    Init(g, 11, 12);
    Init(pick, 13, 14);
    LibraryRandState signStream;
    PartnerSearch search;
    std::vector<Particle>& partners = search.Candidates;
    const Crystal view = c;
    int misses = 0;
    for (int trial = 0; trial < 300; ++trial) {
        if (trial % 7 == 3) {
            double M[3][3];
            RandomRotation(pick, M);
            Crystal turned = view;
            (trial % 2 ? c : turned).Rotate(M);
        } else if (trial % 7 == 5) {
            c.ResetRotation();
        }
        Particle ion;
        ion.R = Vector(Uniform(pick) - 0.5, Uniform(pick) - 0.5, Uniform(pick) - 0.5) * 3.0;
        ion.Abs = ion.R + Vector(50, 0, 0);
        ion.Dir = Normalized(Vector(Uniform(pick) - 0.5, Uniform(pick) - 0.5, Uniform(pick) - 0.5));
        // Far along the path now and then, where nothing may be left to hit.
        ion.Ghi = (trial % 3 == 1 ? 4.5 : 0.1) + 2.0 * Uniform(pick);
        const double oldGhi = ion.Ghi + 1.0862e-05;

        // Replay: every atom displaced, candidates by their window, near atoms by distance.
        RandomGenerator replay = g;
        LibraryRandState replaySigns = signStream;
        std::vector<Vector> near, candidates;
        double ghiMax = 4096, bestProj = 4096, missB2 = 4096, missProj = c.GhiLimit;
        Vector nearest, missR;
        for (const auto& n : c.Sites) {
            Uniform(replay); // occupancy (a single species)
            Vector R = n.R;
            ThermalDisplace(thermal, R, 1, replay, replaySigns);
            const Vector d = R - ion.R;
            if (Dot(d, d) <= 9.0) near.push_back(R + (ion.Abs - ion.R));
            const double proj = Dot(d, ion.Dir);
            const double b2 = Dot(d, d) - proj * proj;
            if (oldGhi < proj && proj <= ghiMax && b2 < c.ImpactLimit2) {
                candidates.push_back(R);
                if (proj < bestProj) {
                    bestProj = proj;
                    ghiMax = proj + c.SimultaneousDistance;
                    nearest = R;
                }
            } else if (oldGhi < proj && b2 >= c.ImpactLimit2 && b2 < missB2) {
                missB2 = b2; // the nearest miss, the first on a tie
                missProj = proj;
                missR = R;
            }
        }
        const int found = c.FindPartners(search, ion, g, signStream, thermal, frame, -1e10, 1e10);
        ASSERT_EQ(replay.C, g.C);
        ASSERT_EQ(replay.I97, g.I97);
        ASSERT_EQ(0, std::memcmp(replay.U, g.U, sizeof(g.U)));
        ASSERT_EQ(0, std::memcmp(&replaySigns, &signStream, sizeof(signStream)));
        ASSERT_EQ(int(near.size()), int(search.NearAtoms.size())) << trial;
        int k = 0;
        for (const auto& n : search.NearAtoms) ASSERT_EQ(near[k++], n) << trial;
        // The partners kept are among the candidates, the nearest one first of all.
        ASSERT_EQ(found > 0, !candidates.empty()) << trial;
        for (const Particle& p : partners)
            ASSERT_NE(candidates.end(), std::find(candidates.begin(), candidates.end(), p.R));
        if (found) {
            ASSERT_EQ(nearest, search.NearestSite.R) << trial;
        } else {
            // Nothing to hit: the search moves on to the nearest miss.
            ++misses;
            ASSERT_EQ(missR, search.NearestSite.R) << trial;
            ASSERT_EQ(missB2, search.MinMiss) << trial;
            ASSERT_EQ(missProj, ion.Ghi) << trial;
        }
        partners.clear();
    }
    EXPECT_GT(misses, 10); // the case is exercised
}
