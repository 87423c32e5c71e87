#include "engine/random_partner.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/constants.h"

namespace {
struct MediumFixture : ::testing::Test {
    RandomMedium medium;
    LayerBlock layer;
    Frame axes; // the depth axis along x
    RandomGenerator g;
    std::vector<Particle> candidates;

    void SetUp() override {
        Init(g, 1802, 9373);
        medium.Atoms = {{1, 0, 1, 0.25}, {2, 1, 2, 1.0}};
        medium.Density = 0.05;
        medium.MaxImpact = 2.5;
        medium.MeanFreePath = 1.0 / (0.05 * phys::kPi * 2.5 * 2.5);
        layer.XMin = 0.0;
        layer.XMax = 1e6;
    }
    Particle At(const Vector& abs, const Vector& dir) {
        Particle p;
        p.Abs = abs;
        p.R = Vector(0.3, -0.2, 0.1);
        p.Dir = Normalized(dir);
        return p;
    }
};
} // namespace

// Deep in a layer every draw gives a partner: its distance along the path is exponential with
// the mean free path, its impact vector uniform over the disc (mean b² = R²/2, a uniform
// azimuth), the species by their shares; the partner stands where a lattice partner would
// (R in the particle's frame, Org at R).
TEST_F(MediumFixture, PartnersFollowTheMediumsStatistics) {
    Particle p = At(Vector(5e5, 0, 0), Vector(0.6, 0.8, 0.0));
    const int n = 200000;
    double ahead = 0, ahead2 = 0, b2 = 0, cosine = 0, speciesOne = 0, inner = 0;
    const Vector e = Normalized(Cross(p.Dir, Vector(0, 0, 1)));
    for (int i = 0; i < n; ++i) {
        candidates.clear();
        ASSERT_EQ(1, DrawPartner(medium, layer, axes, 0.0, p, g, candidates));
        const Particle& T = candidates.front();
        const Vector d = T.R - p.R;
        const double x = Dot(d, p.Dir);
        const Vector across = d - x * p.Dir;
        ahead += x;
        ahead2 += x * x;
        b2 += Dot(across, across);
        inner += Dot(across, across) < 0.25 * 2.5 * 2.5; // within half the radius
        cosine += Dot(Normalized(across), e);
        speciesOne += T.Species == 1;
        ASSERT_LT(Norm(across), 2.5);
        ASSERT_GE(x, 0.0);
        ASSERT_EQ(T.Org, T.R);
        ASSERT_EQ(T.Species == 1 ? 0 : 1, T.Basis);
        ASSERT_EQ(T.Species, T.SpeciesA); // each species here is its site's first
    }
    const double mean = ahead / n, lambda = medium.MeanFreePath;
    EXPECT_NEAR(lambda, mean, 4 * lambda / std::sqrt(n));
    EXPECT_NEAR(2 * lambda * lambda, ahead2 / n, 0.03 * 2 * lambda * lambda); // exponential
    EXPECT_NEAR(2.5 * 2.5 / 2, b2 / n, 0.01 * 2.5 * 2.5);
    EXPECT_NEAR(0.25, inner / n, 0.005);
    EXPECT_NEAR(0.0, cosine / n, 0.01);
    EXPECT_NEAR(0.25, speciesOne / n, 0.005);

    // After a collision the stretch up to the partner's plane was sampled already: the draw
    // starts there.
    double beyond = 0;
    for (int i = 0; i < 20000; ++i) {
        candidates.clear();
        ASSERT_EQ(1, DrawPartner(medium, layer, axes, 3.0, p, g, candidates));
        const double x = Dot(candidates.front().R - p.R, p.Dir);
        ASSERT_GE(x, 3.0);
        beyond += x - 3.0;
    }
    EXPECT_NEAR(lambda, beyond / 20000, 4 * lambda / std::sqrt(20000.0));
}

// Near the layer's end the draw stops at the boundary: the flight (Ghi) crosses it, whichever
// way the particle goes; outside the layer it flies towards it, or on away from it.
TEST_F(MediumFixture, BoundariesEndTheDrawWithAFlightAcrossThem) {
    layer.XMin = 100.0;
    layer.XMax = 100.5;
    const struct {
        Vector abs, dir;
        double ghi; // < 0: a partner may come first
    } cases[] = {
        {Vector(100.25, 0, 0), Vector(1, 0, 0), -1},
        {Vector(100.25, 0, 0), Vector(0.5, 0, std::sqrt(0.75)), -1},
        {Vector(99.0, 0, 0), Vector(1, 0, 0), 1.0 + 1e-6}, // towards the layer
        {Vector(99.0, 0, 0), Vector(-1, 0, 0), 10.0},      // away from it
        {Vector(101.5, 0, 0), Vector(-0.5, std::sqrt(0.75), 0), 2.0 + 1e-6},
    };
    for (const auto& c : cases) {
        int partners = 0, flights = 0;
        for (int i = 0; i < 2000; ++i) {
            Particle p = At(c.abs, c.dir);
            candidates.clear();
            if (DrawPartner(medium, layer, axes, 0.0, p, g, candidates) == 1) {
                ++partners;
                const double x = Dot(candidates.front().R - p.R, p.Dir);
                const double edge =
                    c.dir.x > 0 ? (100.5 - c.abs.x) / p.Dir.x : (100.0 - c.abs.x) / p.Dir.x;
                EXPECT_LT(x, edge);
                continue;
            }
            ++flights;
            EXPECT_TRUE(candidates.empty());
            if (c.ghi > 0) {
                EXPECT_NEAR(c.ghi, p.Ghi, 1e-12);
            } else {
                const double edge = (100.5 - c.abs.x) / p.Dir.x;
                EXPECT_NEAR(edge + 1e-6, p.Ghi, 1e-12);
            }
        }
        if (c.ghi > 0) {
            EXPECT_EQ(0, partners);
        } else {
            // The boundary lies 0.25 Å ahead (0.5 Å along the slanted path): a partner comes
            // first with probability 1 - exp(-edge/λ).
            const double edge = (100.5 - c.abs.x) / Normalized(c.dir).x;
            const double expected = 1.0 - std::exp(-edge / medium.MeanFreePath);
            EXPECT_NEAR(expected, partners / 2000.0, 0.04) << c.dir;
            EXPECT_GT(flights, 0);
        }
    }
}
