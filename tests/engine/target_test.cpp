/*
 * Runs the engine one collision or one free flight at a time on hand-built input, so that expected
 * results follow from a few numbers. A collision test fills the nuclear table, pushes a projectile
 * on the active list, offers lattice atoms as candidates and calls the collision step. A flight
 * test needs only the projectile and the depth limits. Results come back in the particles, in the
 * returned step result and in the engine's per-step energies. Lists and hit sites outlive a call,
 * so tests that loop over cases must empty them in between.
 */
#include "engine/target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "damage/damage.h"
#include "engine/ion_state.h"
#include "engine/tables.h"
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
    std::unique_ptr<PhysicsTables> tables = std::make_unique<PhysicsTables>();
    std::unique_ptr<IonState> state = std::make_unique<IonState>();
    std::unique_ptr<Damage> damage = std::make_unique<Damage>();
    // These references alias the heap objects above, so they must stay declared after them:
    // members are initialized in declaration order.
    IonState& ion = *state;
    std::vector<Particle>& active = ion.ActiveParticles;
    std::vector<Particle>& finished = ion.Finished;
    EngineCounters counters;
    Frame axes;
    double* data = nullptr;
    Crystal crystal;
    LayerBlock layer;

    void SetUp() override {
        // The environment belongs to the whole process, so TearDown unsets this again before other
        // tests run.
        setenv("TABLES3DDIR", "./", 1);
        std::vector<Atom> atoms;
        atoms.push_back(Atom("Si", 28.0, 14, 519.0));
        atoms.push_back(Atom("Si", 28.0, 14, 519.0));
        engine.Setup(2.7155, 0.1 + 1.0862e-05, 10.0, 0.25, atoms);
        tables->Nuclear.SetSpecies(atoms);
        atoms.clear();
        data = static_cast<double*>(std::calloc(1, kTableBytes));
        // All four species pairs share one block. A single write by Table() therefore changes the
        // outcome for whichever pair collides, and the block must be freed exactly once.
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) tables->Nuclear.table[a][b] = data;
        double rs0[kMaxLayers];
        for (double& r : rs0) r = 1.85;
        tables->NonLocal.Select(rs0); // Our stopping, ZBL ionization
        tables->NonLocal.Prepare(14.0, 0);
        tables->NonLocal.PrepareScreening(14, 14);
        tables->Local.Prepare(14, 14);
        crystal.Density3D.Allocate(5.431, 5.431, 5.431, 4, 4, 4);
        // 64 is the 4 x 4 x 4 grid allocated above; a different grid size needs a different bound
        // here.
        for (int n = 0; n < 64; ++n) crystal.Density3D.Data[n] = 0.03;
        tables->Flights.assign(1, {});
        // Species numbers start at 1, so slots 1 and 2 are filled and slot 0 stays empty.
        for (int species : {1, 2})
            tables->Flights[0][size_t(species)] =
                tables->NonLocal.Flight(0, crystal.Density3D, 14.0, 28.0);
        BasisSite first, second;
        // Both alternatives of a site get the same energy, so the displacement energy depends on
        // the basis index alone: 15 for basis 0, 40 for basis 1.
        first.EnergyA = first.EnergyB = 15.0;
        second.EnergyA = second.EnergyB = 40.0;
        layer.Basis.push_back(first);
        layer.Basis.push_back(second);
        // The ion state holds plain pointers to these fixture members, which must outlive its use.
        ion.CurrentLayer = &layer;
        ion.CurrentCrystal = &crystal;
        damage->BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e-3, 0.15, 15.0, 5.431, 5.431, -1, "");
        // Googletest allows one stderr capture at a time, so this must be paired with the
        // GetCapturedStderr in TearDown.
        testing::internal::CaptureStderr(); // table generation messages
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        std::free(data);
        // The four entries still point at the block just freed; nulling them leaves no dangling
        // pointer for the destruction of the tables.
        for (auto& row : tables->Nuclear.table)
            for (double*& t : row) t = nullptr;
        crystal.Density3D.Release();
        layer.Basis.clear();
        ion.Search.Candidates.clear();
        unsetenv("TABLES3DDIR");
    }
    // The partners of the collision, or -1 when no candidate remained one; `last` keeps the rest.
    int Collide() {
        last = engine.Collide(ion, *tables, *damage, counters, axes, UnitX);
        return last.What == StepResult::NoPartner ? -1 : last.Partners;
    }
    StepResult last;
    StepResult Fly(double start, double end) {
        return engine.IncrementPosition(ion, *tables, counters, axes, UnitX, start, end);
    }
    // Table: the recoil takes `fraction` of the energy along cos φ, the projectile the rest.
    void Table(double fraction, double cphi, double x1 = -0.05) {
        for (int i = 0; i < N_ENERGY; ++i)
            for (int j = 0; j < N_S; ++j) {
                // The values do not depend on the impact parameter index j, so a test can place a
                // partner at any offset without changing the share. At a grid energy of 1000, a
                // fraction of 0.3 stores 700 for the projectile and 300 for the recoil.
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
        // A nonzero value marks the particle as having collided before; with zero, the flight step
        // lets it go on even outside the target.
        p.ImpactParameter = 0.3;
        return p;
    }
    Particle Candidate(Vector R, int basis = 0) {
        Particle c;
        c.Species = c.SpeciesA = c.SpeciesB = 2;
        c.Basis = uint8_t(basis);
        // Equal R and Org describe an atom sitting undisplaced on its lattice site.
        c.R = c.Org = R;
        return c;
    }
};
} // namespace

TEST_F(EngineTest, CollisionStepConservesEnergyExactly) {
    Table(0.3, 0.6);
    for (double E : {50.0, 500.0, 5000.0, 50000.0}) {
        active.push_back(Projectile(E));
        // The partners lie 1.0 and 1.1 ahead, close enough to be taken in the same step, so the
        // energy balance covers a double collision.
        ion.Search.Candidates.push_back(Candidate(Vector(1.0, 0.4, 0)));
        ion.Search.Candidates.push_back(Candidate(Vector(1.1, -0.3, 0.2)));
        ASSERT_EQ(2, Collide());
        double total =
            engine.StepProjectileEnergy + engine.StepRecoilEnergy + engine.StepElectronicEnergy;
        EXPECT_SOFT_NEAR(E, total, 1e-12) << E;
        // Without this check the sum would also balance if the electronic loss were left out
        // altogether.
        EXPECT_GT(engine.StepElectronicEnergy, 0.0);
        ion.Search.Candidates.clear();
        // The next energy offers the same sites again, and they would be excluded as just hit if
        // they stayed listed.
        ion.HitSites.clear();
        active.clear();
        finished.clear();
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
    // With a quarter transferred, 200 gives about 50 against 10 + 15 = 25, a recoil; 80 gives
    // about 20, none. On basis 1 the threshold is 10 + 40 = 50, which 200 just misses because of
    // the electronic share, while 400 gives about 100 and passes.
    for (const Case& c : {Case{200.0, 0, true}, Case{80.0, 0, false}, Case{200.0, 1, false},
                          Case{400.0, 1, true}}) {
        active.push_back(Projectile(c.E));
        ion.Search.Candidates.push_back(Candidate(Vector(1.0, 0.5, 0), c.basis));
        Collide();
        // The active list also holds the projectile unless the collision ended it, so that one is
        // taken off the count.
        const int recoils = int(active.size()) - (last.Ended ? 0 : 1);

        EXPECT_EQ(c.recoil ? 1 : 0, recoils) << c.E << " basis " << c.basis;
        if (c.recoil) {
            const Particle& r = active.back();
            EXPECT_EQ(kSecondaryProjectile, r.State);
            double Ed = c.basis == 0 ? 15.0 : 40.0;
            // Only the site's displacement energy is subtracted; the 10 in the threshold decides
            // whether a recoil starts but is not taken from it.
            EXPECT_SOFT_NEAR(engine.StepRecoilEnergy - Ed, r.Energy, 1e-12);
            EXPECT_EQ(engine.Run.GhiLimit, r.Ghi);
        }
        ion.Search.Candidates.clear();
        ion.HitSites.clear();
        active.clear();
        finished.clear();
    }
}

TEST_F(EngineTest, WindowOfZeroWithTheScatteringPointAtZeroTakesNoPartner) {
    Table(0.3, 0.6, -1.0); // x1 = -1: a partner 1 Å ahead scatters at s = 0 exactly
    engine.Run.SD2 = 0.0;
    active.push_back(Projectile(1000.0));
    ion.Search.Candidates.push_back(Candidate(Vector(1.0, 0.5, 0)));
    EXPECT_EQ(-1, Collide());
    EXPECT_EQ(1000.0, active.front().Energy); // nothing changed
    EXPECT_EQ(0, int(engine.Step.Partners.size()));
    // Any positive window takes it.
    engine.Run.SD2 = 0.25;
    // The call without a partner left projectile and candidate untouched, so the same setup can be
    // tried again.
    EXPECT_EQ(1, Collide());
}

TEST_F(EngineTest, SitesHitInTheLastStepAreExcludedAndCounted) {
    Table(0.1, 0.9);
    active.push_back(Projectile(5000.0));
    ion.Search.Candidates.push_back(Candidate(Vector(1.0, 0.5, 0)));
    ASSERT_EQ(1, Collide());
    ASSERT_EQ(1, int(ion.HitSites.size()));
    const int before = counters.SimultaneousCollisions;
    ion.Search.Candidates.clear();
    // The same undisplaced site seen from the moved projectile.
    const Particle& p = active.front();
    // Positions R are relative to a local origin, Abs - R, which may shift as the projectile
    // moves. Adding old origin minus new origin keeps the atom at the same absolute place: had the
    // origin gone from 50 to 51, x = 1.0 would become 0.0.
    Particle again = Candidate(Vector(1.0, 0.5, 0) + (Vector(50, 0, 0) - (p.Abs - p.R)));
    ion.Search.Candidates.push_back(again);
    EXPECT_EQ(-1, Collide());
    EXPECT_EQ(before + 1, counters.SimultaneousCollisions);
    EXPECT_EQ(1, int(ion.HitSites.size())); // left as it was
}

TEST_F(EngineTest, EqualMassesHeadOnStopTheProjectile) {
    // The recoil takes all the energy, and the candidate lies exactly on the flight line, so
    // nothing remains for the projectile.
    Table(1.0, 1.0);
    active.push_back(Projectile(1000.0));
    ion.Search.Candidates.push_back(Candidate(Vector(1.0, 0.0, 0)));
    ASSERT_EQ(1, Collide());
    EXPECT_TRUE(last.Ended);
    ASSERT_EQ(1, int(finished.size()));
    EXPECT_EQ(kImplantedIon, finished.front().State);
    EXPECT_EQ(NullVector, finished.front().Dir);
    EXPECT_EQ(0.0, engine.StepProjectileEnergy);
    EXPECT_EQ(1, finished.front().Collisions);
}

TEST_F(EngineTest, FreeFlightStepsWrapsAndEnds) {
    // A step shorter than the limit advances exactly the limit.
    Particle p = Projectile(1000.0);
    p.Ghi = 0.01;
    // The step lands at 0.6 x 5.431 = 3.2586, past half a cell, and one cell length is subtracted
    // to give -2.1724. Abs is not wrapped and simply grows by the step.
    p.R = Vector(0.6 * 5.431 - engine.Run.GhiLimit, 0, 0);
    active.push_back(p);
    EXPECT_FALSE(Fly(0.0, 1e9).Ended);
    const Particle& moved = active.front();
    EXPECT_EQ(engine.Run.GhiLimit, moved.Ghi);
    EXPECT_SOFT_EQ(50.0 + engine.Run.GhiLimit, moved.Abs.x);
    EXPECT_SOFT_NEAR(-0.4 * 5.431, moved.R.x, 1e-12); // 0.6 of a cell wraps to -0.4
    EXPECT_EQ(1, moved.FreeSteps);
    EXPECT_LT(moved.Energy, 1000.0); // the path loss
    EXPECT_GT(moved.Time, 0.0);
    active.clear();

    struct Case {
        Vector abs;
        Vector dir;
        double impact;
        int state, from;
    };
    // The first three start 2.8 before the surface at 0. The last two start 2.7 beyond the end at
    // 1000, and the flight of about 0.1 takes them past 2.7155, the radius given to Setup. The
    // same exit yields a different final state for a projectile than for a recoil.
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
        active.push_back(q);
        const StepResult step = Fly(0.0, 1000.0);
        EXPECT_EQ(StepResult::Flight, step.What);
        // A negative expected state stands for a particle that must still be flying.
        EXPECT_EQ(c.state >= 0, step.Ended) << c.state;
        if (c.state < 0) {
            EXPECT_EQ(1, int(active.size()));
        } else {
            ASSERT_EQ(1, int(finished.size()));
            EXPECT_EQ(c.state, finished.front().State);
        }
        active.clear();
        finished.clear();
    }
    // Running out of energy in flight: the last path loss is already subtracted.
    Particle slow = Projectile(10.001);
    slow.Ghi = 2.0;
    // A recoil that runs out of energy becomes an interstitial, where the stopped projectile of
    // the head-on test became an implanted ion.
    slow.State = kSecondaryProjectile;
    active.push_back(slow);
    EXPECT_TRUE(Fly(0.0, 1e9).Ended);
    ASSERT_EQ(1, int(finished.size()));
    EXPECT_EQ(kInterstitial, finished.front().State);
    EXPECT_LT(finished.front().Energy, 10.5);
}
