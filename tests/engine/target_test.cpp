#include "engine/target.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "damage/damage.h"
#include "run_state.h"
#include "stopping/nonlocal.h"
#include "structure/atom.h"
#include "support/frame.h"
#include "test_util.h"

namespace {
// Two Si species (one the projectile, one the lattice) with a synthetic nuclear table whose
// values each test sets, a uniform electron density, and the identity frame.
class EngineTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    Target engine;
    CollisionContext context;
    double* data = nullptr;
    EDT density;
    LayerBlock layer;
    List<Particle> active, finished;

    void SetUp() override {
        setenv("TABLES3DDIR", "./", 1);
        Atoms.Clear();
        Atoms.Add(Atom("Si", 28.0, 14, 519.0));
        Atoms.Add(Atom("Si", 28.0, 14, 519.0));
        MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0);
        StoppingModel = 2;
        IonizationModel = 0;
        CurrentRS0 = 1.85;
        CurrentLayerIndex = 0;
        engine.Setup(Vector(5.431, 5.431, 5.431), 2.7155, 0.1 + 1.0862e-05, 10.0, 0.25);
        data = static_cast<double*>(std::calloc(1, kTableBytes));
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) context.Tables.table[a][b] = data;
        density.Allocate(5.431, 5.431, 5.431, 4, 4, 4);
        for (int n = 0; n < 64; ++n) density.Data[n] = 0.03;
        BasisSite first, second;
        first.EnergyA = first.EnergyB = 15.0;
        second.EnergyA = second.EnergyB = 40.0;
        layer.Basis.Add(first);
        layer.Basis.Add(second);
        char none[8] = "";
        TheDamage.BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, -1,
                             none);
        testing::internal::CaptureStderr(); // table generation messages
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        std::free(data);
        for (auto& row : context.Tables.table)
            for (double*& t : row) t = nullptr;
        delete[] density.Data;
        layer.Basis.Clear();
        active.Clear();
        finished.Clear();
        TheSTP.Release();
        TheDamage = Damage();
        Atoms.Clear();
        unsetenv("TABLES3DDIR");
    }
    // Table: the recoil takes `fraction` of the energy along cos φ, the projectile the rest.
    void Table(double fraction, double cphi, double x1 = -0.05) {
        for (int i = 0; i < N_ENERGY; ++i)
            for (int j = 0; j < N_S; ++j) {
                double* v = data + (i * N_S + j) * N_VALUES;
                v[0] = x1;
                v[1] = 0.01;
                v[2] = cphi;
                v[3] = EnergyGrid[i] * (1 - fraction);
                v[4] = EnergyGrid[i] * fraction;
            }
    }
    Particle Projectile(double E, Vector abs = Vector(50, 0, 0)) {
        Particle p;
        p.Species = 1;
        p.Energy = E;
        p.Abs = p.Org = abs;
        p.R = NullVector;
        p.Dir = Vector(1, 0, 0);
        p.State = kProjectile;
        p.Ghi = 0.1;
        p.ImpactParameter = 0.3;
        return p;
    }
    Particle Candidate(Vector R, int basis = 0) {
        Particle c;
        c.Species = c.SpeciesA = c.SpeciesB = 2;
        c.Basis = uint8_t(basis);
        c.R = c.Org = R;
        return c;
    }
};
} // namespace

TEST_F(EngineTest, CollisionStepConservesEnergyExactly) {
    Table(0.3, 0.6);
    for (double E : {50.0, 500.0, 5000.0, 50000.0}) {
        active.Add(Projectile(E));
        engine.Candidates.Add(Candidate(Vector(1.0, 0.4, 0)));
        engine.Candidates.Add(Candidate(Vector(1.1, -0.3, 0.2)));
        ASSERT_EQ(2, engine.Collide(finished, active, context, density, layer));
        double total =
            engine.StepProjectileEnergy + engine.StepRecoilEnergy + engine.StepElectronicEnergy;
        EXPECT_SOFT_NEAR(E, total, 1e-12) << E;
        EXPECT_GT(engine.StepElectronicEnergy, 0.0);
        engine.Candidates.Clear();
        engine.HitSites.Clear();
        active.Clear();
        finished.Clear();
    }
}

TEST_F(EngineTest, RecoilThresholdIsStrictAndUsesTheBasisSiteEnergy) {
    // Equal masses: E2/E = cos²φ keeps the table's momentum and energy consistent, so the
    // recoil gets about fraction·E (less the small electronic share). Threshold: 10 + Ed.
    Table(0.25, 0.5);
    struct Case {
        double E;
        int basis;
        bool recoil;
    };
    for (const Case& c : {Case{200.0, 0, true}, Case{80.0, 0, false}, Case{200.0, 1, false},
                          Case{400.0, 1, true}}) {
        active.Add(Projectile(c.E));
        engine.Candidates.Add(Candidate(Vector(1.0, 0.5, 0), c.basis));
        engine.Collide(finished, active, context, density, layer);
        const int recoils = active.NumberOfElements() - (engine.LastStepEnded ? 0 : 1);

        EXPECT_EQ(c.recoil ? 1 : 0, recoils) << c.E << " basis " << c.basis;
        if (c.recoil) {
            const Particle& r = active.End->Data;
            EXPECT_EQ(kSecondaryProjectile, r.State);
            double Ed = c.basis == 0 ? 15.0 : 40.0;
            EXPECT_SOFT_NEAR(engine.StepRecoilEnergy - Ed, r.Energy, 1e-12);
            EXPECT_EQ(engine.GhiLimit, r.Ghi);
        }
        engine.Candidates.Clear();
        engine.HitSites.Clear();
        active.Clear();
        finished.Clear();
    }
}

TEST_F(EngineTest, WindowOfZeroWithTheScatteringPointAtZeroTakesNoPartner) {
    Table(0.3, 0.6, -1.0); // x1 = -1: a partner 1 Å ahead scatters at s = 0 exactly
    engine.SD2 = 0.0;
    active.Add(Projectile(1000.0));
    engine.Candidates.Add(Candidate(Vector(1.0, 0.5, 0)));
    EXPECT_EQ(-1, engine.Collide(finished, active, context, density, layer));
    EXPECT_EQ(1000.0, active.First()->Data.Energy); // nothing changed
    EXPECT_EQ(0, engine.Partners.NumberOfElements());
    // Any positive window takes it.
    engine.SD2 = 0.25;
    EXPECT_EQ(1, engine.Collide(finished, active, context, density, layer));
}

TEST_F(EngineTest, SitesHitInTheLastStepAreExcludedAndCounted) {
    Table(0.1, 0.9);
    active.Add(Projectile(5000.0));
    engine.Candidates.Add(Candidate(Vector(1.0, 0.5, 0)));
    ASSERT_EQ(1, engine.Collide(finished, active, context, density, layer));
    ASSERT_EQ(1, engine.HitSites.NumberOfElements());
    const int before = SimultaneousCollisions;
    engine.Candidates.Clear();
    // The same undisplaced site seen from the moved projectile.
    const Particle& p = active.First()->Data;
    Particle again = Candidate(Vector(1.0, 0.5, 0) + (Vector(50, 0, 0) - (p.Abs - p.R)));
    engine.Candidates.Add(again);
    EXPECT_EQ(-1, engine.Collide(finished, active, context, density, layer));
    EXPECT_EQ(before + 1, SimultaneousCollisions);
    EXPECT_EQ(1, engine.HitSites.NumberOfElements()); // left as it was
}

TEST_F(EngineTest, EqualMassesHeadOnStopTheProjectile) {
    Table(1.0, 1.0);
    active.Add(Projectile(1000.0));
    engine.Candidates.Add(Candidate(Vector(1.0, 0.0, 0)));
    ASSERT_EQ(1, engine.Collide(finished, active, context, density, layer));
    ASSERT_EQ(1, finished.NumberOfElements());
    EXPECT_EQ(kImplantedIon, finished.First()->Data.State);
    EXPECT_EQ(NullVector, finished.First()->Data.Dir);
    EXPECT_EQ(0.0, engine.StepProjectileEnergy);
    EXPECT_EQ(1, finished.First()->Data.Collisions);
}

TEST_F(EngineTest, FreeFlightStepsWrapsAndEnds) {
    // A step shorter than the limit advances exactly the limit.
    Particle p = Projectile(1000.0);
    p.Ghi = 0.01;
    p.R = Vector(0.6 * 5.431 - engine.GhiLimit, 0, 0);
    active.Add(p);
    engine.IncrementPosition(finished, active, 0.0, 1e9, density);
    const Particle& moved = active.First()->Data;
    EXPECT_EQ(engine.GhiLimit, moved.Ghi);
    EXPECT_SOFT_EQ(50.0 + engine.GhiLimit, moved.Abs.x);
    EXPECT_SOFT_NEAR(-0.4 * 5.431, moved.R.x, 1e-12); // 0.6 of a cell wraps to -0.4
    EXPECT_EQ(1, moved.FreeSteps);
    EXPECT_LT(moved.Energy, 1000.0); // the path loss
    EXPECT_GT(moved.Time, 0.0);
    active.Clear();

    struct Case {
        Vector abs;
        Vector dir;
        double impact;
        int state, from;
    };
    const Case cases[] = {
        {Vector(-2.8, 0, 0), Vector(-1, 0, 0), 0.3, kBackScattered, kProjectile},
        {Vector(-2.8, 0, 0), Vector(-1, 0, 0), 0.3, kSputtered, kSecondaryProjectile},
        {Vector(-2.8, 0, 0), Vector(-1, 0, 0), 0.0, -1, kProjectile}, // never collided: goes on
        {Vector(1e3 + 2.7, 0, 0), Vector(1, 0, 0), 0.3, kOutsideIon, kProjectile},
        {Vector(1e3 + 2.7, 0, 0), Vector(1, 0, 0), 0.3, kOutsideAtom, kSecondaryProjectile},
    };
    for (const Case& c : cases) {
        Particle q = Projectile(1000.0, c.abs);
        q.Dir = c.dir;
        q.ImpactParameter = c.impact;
        q.State = c.from;
        active.Add(q);
        engine.IncrementPosition(finished, active, 0.0, 1000.0, density);
        if (c.state < 0) {
            EXPECT_EQ(1, active.NumberOfElements());
        } else {
            ASSERT_EQ(1, finished.NumberOfElements());
            EXPECT_EQ(c.state, finished.First()->Data.State);
        }
        active.Clear();
        finished.Clear();
    }
    // Running out of energy in flight: the last path loss is already subtracted.
    Particle slow = Projectile(10.001);
    slow.Ghi = 2.0;
    slow.State = kSecondaryProjectile;
    active.Add(slow);
    engine.IncrementPosition(finished, active, 0.0, 1e9, density);
    ASSERT_EQ(1, finished.NumberOfElements());
    EXPECT_EQ(kInterstitial, finished.First()->Data.State);
    EXPECT_LT(finished.First()->Data.Energy, 10.5);
}
