#include "structure/random_medium.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/constants.h"

namespace {
BasisSite SiteOf(int a, int b, double fraction, int type, double ea, double eb = 0.0) {
    BasisSite s;
    s.SpeciesA = a;
    s.SpeciesB = b;
    s.FractionA = fraction;
    s.Type = type;
    s.EnergyA = ea;
    s.EnergyB = eb;
    return s;
}
} // namespace

// The medium counts every atom of the cell once: centred copies included, a mixed site by its
// shares, an empty share (species 0) not at all; the density and mean free path follow.
TEST(RandomMediumTest, CountsTheCellsAtomsWithTheirCentringAndShares) {
    Crystal crystal;
    crystal.Volume = 5.431 * 5.431 * 5.431;
    LayerBlock silicon; // diamond: two face-centred sites
    silicon.Basis = {SiteOf(1, 1, 1.0, FACE_CENTERED, 15.0),
                     SiteOf(1, 1, 1.0, FACE_CENTERED, 15.0)};
    const RandomMedium si = MakeRandomMedium(silicon, crystal, 2.7155);
    EXPECT_NEAR(8.0 / crystal.Volume, si.Density, 1e-15);
    EXPECT_NEAR(4.994e22, si.Density * phys::kAngstrom3PerCm3, 1e19);
    EXPECT_DOUBLE_EQ(1.0 / (si.Density * phys::kPi * 2.7155 * 2.7155), si.MeanFreePath);
    EXPECT_NEAR(0.8644, si.MeanFreePath, 1e-4); // Å

    // One primitive site of species 2, one body-centred site half species 1 and half empty:
    // 1 + 2·0.5 = 2 atoms per cell, half of each species.
    LayerBlock mixed;
    mixed.Basis = {SiteOf(2, 2, 1.0, PRIMITIVE, 20.0), SiteOf(1, 0, 0.5, BODY_CENTERED, 9.0)};
    const RandomMedium m = MakeRandomMedium(mixed, crystal, 2.0);
    EXPECT_NEAR(2.0 / crystal.Volume, m.Density, 1e-15);
    ASSERT_EQ(2u, m.Atoms.size());
    EXPECT_EQ(2, m.Atoms[0].Species);
    EXPECT_EQ(0, m.Atoms[0].Basis);
    EXPECT_DOUBLE_EQ(0.5, m.Atoms[0].Share);
    EXPECT_EQ(1, m.Atoms[1].Species);
    EXPECT_EQ(1, m.Atoms[1].Basis);
    EXPECT_EQ(1.0, m.Atoms[1].Share);
    EXPECT_EQ(2, DrawAtom(m, 0.4999).Species);
    EXPECT_EQ(1, DrawAtom(m, 0.5).Species);
    EXPECT_EQ(1, DrawAtom(m, 0.9999999).Species);

    // A site shared by two species: each keeps the site's first species, whose displacement
    // energy the recoil takes when it is that species.
    LayerBlock alloy;
    alloy.Basis = {SiteOf(1, 3, 0.25, PRIMITIVE, 15.0, 18.0)};
    const RandomMedium a = MakeRandomMedium(alloy, crystal, 2.0);
    ASSERT_EQ(2u, a.Atoms.size());
    EXPECT_DOUBLE_EQ(0.25, a.Atoms[0].Share);
    EXPECT_EQ(3, a.Atoms[1].Species);
    EXPECT_EQ(1, a.Atoms[1].SpeciesA);
}
