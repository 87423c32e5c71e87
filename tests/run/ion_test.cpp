#include "engine/trajectory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "input/initialize.h"
#include "input/keywords.h"
#include "particle_bits.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run_fixture.h"
#include "stats/hist.h"
#include "support/frame.h"

namespace {
// Launch tests need the parameters and the block, not the physics tables.
class LaunchTest : public zbxtest::RunTest {
protected:
    void Begin(const std::string& extra) { BeginWithoutTables(extra, "launch.in"); }
};

using zbxtest::SameParticle;

std::vector<Particle> Particles(std::vector<Particle>& list) {
    std::vector<Particle> out;
    for (const auto& n : list) out.push_back(n);
    return out;
}
} // namespace

TEST_F(LaunchTest, FixedEntryPointDrawsOnlyForTheDivergence) {
    Begin("Randomize 0 Miller 1 DIR 1 1 0 Divergence 0");
    RandomGenerator replay = sim.Ion.Rng;
    LaunchIon(TransportOf(sim));
    Vector d(1, 1, 0);
    ApplyDivergence(replay, d, 1, 0.0); // the only draws
    EXPECT_EQ(Uniform(replay), Uniform(sim.Ion.Rng));
    ASSERT_EQ(1, int(sim.Ion.ActiveParticles.size()));
    const Particle& p = sim.Ion.ActiveParticles.front();
    EXPECT_EQ(NullVector, p.Abs);
    EXPECT_EQ(NullVector, p.R);
    EXPECT_SOFT_NEAR(std::sqrt(0.5), p.Dir.x, 1e-12);
    EXPECT_EQ(kProjectile, p.State);
    EXPECT_EQ(10000.0, p.Energy);
    EXPECT_EQ(sim.Block.WEffective, p.Weight);
    EXPECT_EQ(sim.Run.GhiLimit, p.Ghi);
    EXPECT_SOFT_EQ(1e13 * 100 / (10 * 1e16), sim.Block.WEffective);
}

TEST_F(LaunchTest, RandomEntryPointLiesInTheWindowOneUnitBeforeTheSurface) {
    Begin("Miller 1 DIR 1 0 0");
    for (int n = 0; n < 200; ++n) {
        LaunchIon(TransportOf(sim));
        const Particle& p = sim.Ion.ActiveParticles.front();
        EXPECT_EQ(-1.0, p.Abs.x);
        EXPECT_GE(p.Abs.y, 0.0);
        EXPECT_LT(p.Abs.y, sim.Block.WindowB);
        EXPECT_GE(p.Abs.z, 0.0);
        EXPECT_LT(p.Abs.z, sim.Block.WindowA);
        EXPECT_EQ(p.Abs, p.Org);
        // R is the entry point in the cell around the origin.
        for (double c : {p.R.x, p.R.y, p.R.z}) EXPECT_LE(std::fabs(c), 5.431 / 2 + 1e-12);
        sim.Ion.ActiveParticles.clear();
    }
}

TEST_F(LaunchTest, MolecularProjectileSharesTheEnergyByMass) {
    Begin("Atom N 7 14.0 0 Projectiles 1 3 0 Miller 1 DIR 1 0 0");
    LaunchIon(TransportOf(sim));
    std::vector<Particle> atoms = Particles(sim.Ion.ActiveParticles);
    ASSERT_EQ(2u, atoms.size());
    EXPECT_EQ(3, atoms[0].Species); // the last atom of the list is followed first
    EXPECT_SOFT_EQ(5600.0, atoms[0].Energy);
    EXPECT_EQ(1, atoms[1].Species);
    EXPECT_SOFT_EQ(4400.0, atoms[1].Energy);
    EXPECT_EQ(atoms[0].Weight, atoms[1].Weight); // each carries a whole ion's weight
    EXPECT_EQ(2, sim.Block.ComponentCount);
}

TEST_F(LaunchTest, EnergySpreads) {
    Begin("EnergySpread 1 EnergySigma 0 Randomize 0");
    RandomGenerator before = sim.Ion.Rng;
    LaunchIon(TransportOf(sim));
    EXPECT_EQ(10000.0, sim.Ion.ActiveParticles.front().Energy);
    Vector d = sim.Block.DIR;
    ApplyDivergence(before, d, 1, 0.0);
    Uniform(before); // the spread's draw is still made
    EXPECT_EQ(Uniform(before), Uniform(sim.Ion.Rng));
    sim.Ion.ActiveParticles.clear();

    // A width of 5 % of the energy: the block's width follows when it starts.
    sim.Run.EnergyPercentage = 5;
    sim.Run.EnergySpread = 2;
    SimulationBlock block = sim.Simulations.front();
    block.ENERGY = 20000;
    testing::internal::CaptureStdout();
    BeginSimulationBlock(sim, block, 0, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1000.0, sim.Block.EnergySigma);
    double sum = 0, sum2 = 0;
    const int n = 4000;
    for (int k = 0; k < n; ++k) {
        LaunchIon(TransportOf(sim));
        double E = sim.Ion.ActiveParticles.front().Energy;
        sum += E;
        sum2 += E * E;
        sim.Ion.ActiveParticles.clear();
    }
    EXPECT_NEAR(20000.0, sum / n, 4 * 1000 / std::sqrt(n));
    EXPECT_NEAR(1000.0, std::sqrt(sum2 / n - sum * sum / n / n), 50.0);
}

TEST_F(LaunchTest, HalfCellPositionMapsToTheOppositeFace) {
    Begin("Randomize 0 POS 2.7155 0 -2.7155");
    LaunchIon(TransportOf(sim));
    const Vector R = sim.Ion.ActiveParticles.front().R;
    EXPECT_EQ(-2.7155, R.x);
    EXPECT_EQ(2.7155, R.z);
}

namespace {
// Whole ions through the engine, with the physics tables.
class TrajectoryTest : public zbxtest::RunTest {
protected:
    void Run(const std::string& extra, int ions,
             std::vector<std::vector<Particle>>* finished = nullptr) {
        SetUpRun(zbxtest::SiliconRun(extra));
        SimulationBlock block = sim.Simulations.front();
        block.NumberOfImplants = ions;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BeginSimulationBlock(sim, block, 0);
        for (int n = 0; n < ions; ++n) {
            SimulateIon(TransportOf(sim));
            if (finished) finished->push_back(Particles(sim.Ion.Finished));
            CheckIon();
            RecordIon(sim);
        }
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
    // Per ion: nothing ends with more energy than the ion had.
    void CheckIon() {
        for (const auto& n : sim.Ion.Finished) ASSERT_LE(n.Energy, sim.Block.Energy * (1 + 1e-12));
    }
    double MeanDepth(int species = 1) {
        double w = 0, wd = 0;
        sim.Tally.Histograms[species].Records.ForEach([&](const HistRecord& r) {
            w += r.Weight;
            wd += r.Weight * r.Depth;
        });
        return wd / w;
    }
    double RecordedWeight(int species = 1) {
        double w = 0;
        sim.Tally.Histograms[species].Records.ForEach([&](const HistRecord& r) { w += r.Weight; });
        return w;
    }
};
} // namespace

TEST_F(TrajectoryTest, CascadesConserveEnergyAndSplitsConserveWeight) {
    // Full cascades (level 2) with splitting: every collision step checks that projectile,
    // recoils and electrons share exactly the energy before it (an internal check), and the
    // weights recorded add up to the weights launched.
    Run("LevelOfSimulation 2 RareEvent 2 REThreshold 5 REInterval 5 Tha 7 Phi 30", 30);
    EXPECT_SOFT_NEAR(30 * sim.Block.WEffective, RecordedWeight(), 1e-12);
    EXPECT_GT(int(sim.Tally.Histograms[1].Records.Count()), 30); // splits happened
    EXPECT_GT(sim.Tally.CollisionCount, 0u);
}

TEST_F(TrajectoryTest, SameSeedsGiveTheSameIons) {
    std::vector<std::vector<Particle>> first, second;
    Run("LevelOfSimulation 2 Tha 7 Phi 30", 15, &first);
    ResetRun(sim);
    zbxtest::ResetRunState(sim);
    Run("LevelOfSimulation 2 Tha 7 Phi 30", 15, &second);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].size(), second[i].size()) << "ion " << i;
        for (size_t j = 0; j < first[i].size(); ++j)
            ASSERT_TRUE(SameParticle(first[i][j], second[i][j]))
                << "ion " << i << " particle " << j;
    }
}

TEST_F(TrajectoryTest, LevelOneFollowsOnlyTheProjectile) {
    std::vector<std::vector<Particle>> ions;
    Run("Tha 7 Phi 30", 20, &ions);
    for (const auto& finished : ions) {
        ASSERT_EQ(1u, finished.size());
        EXPECT_TRUE(finished[0].State >= kBackScattered && finished[0].State <= kIonNotFollowed);
    }
}

TEST_F(TrajectoryTest, DepthAndStepLimitsAbandonIons) {
    std::vector<std::vector<Particle>> ions;
    Run("Tha 7 Phi 30 MaxDepth 50", 10, &ions);
    for (const auto& finished : ions) {
        if (finished[0].State == kBackScattered) continue;
        EXPECT_EQ(kIonNotFollowed, finished[0].State);
        EXPECT_LT(ProjectX(sim.Model.Axes, finished[0].Abs), 60.0);
    }
    ResetRun(sim);
    zbxtest::ResetRunState(sim);
    ions.clear();
    Run("Tha 7 Phi 30 MaxIterationsPerImplant 0", 10, &ions);
    for (const auto& finished : ions) {
        // Taken with one collision counted, the ion makes one more step and ends.
        EXPECT_LE(finished[0].Collisions, 2);
    }
}

TEST_F(TrajectoryTest, AtomsLaunchedAtOrBelowTheThresholdAreNotFollowed) {
    // The tail of a wide Gaussian spread reaches 10 eV and below, where the tables hold
    // nothing: such an atom ends at once, where it was launched.
    warnings.expected = true; // the spread reaches the threshold
    SetUpRun(zbxtest::SiliconRun("ENERGY 200 EnergySpread 2 EnergySigma 150"));
    EXPECT_EQ(1, WarningCount());
    testing::internal::CaptureStdout();
    BeginSimulationBlock(sim, sim.Simulations.front(), 0);
    int stopped = 0;
    for (int n = 0; n < 300; ++n) {
        SimulateIon(TransportOf(sim));
        ASSERT_GE(int(sim.Ion.Finished.size()), 1);
        const Particle& first = sim.Ion.Finished.front();
        if (first.Energy <= sim.Run.ThresholdEnergy && first.Path == 0.0) {
            EXPECT_EQ(kIonNotFollowed, first.State);
            EXPECT_EQ(first.Org, first.Abs);
            ++stopped;
        }
        RecordIon(sim);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_GT(stopped, 0); // P(E <= 10 eV) = 10 % here
}

TEST_F(TrajectoryTest, AGapBetweenLayersIsRefusedBeforeTheRun) {
    // A particle in the gap would end the run (405) in the middle of a block: the reader
    // refuses the file instead.
    const std::string layers =
        "XMin 0 XMax 20 NextLayer XMin 40 XMax 1e9 XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15";
    zbxtest::WriteFile("gap.in", zbxtest::SiliconRun(layers));
    EXPECT_EXIT(SetUpLocalRun(sim, "gap.in"), zbxtest::ExitsWith(505),
                "# Error: between layers 1 \\(0 to 20 A\\) and 2 \\(40 to 1e\\+09 A\\) lies a gap");
}

TEST_F(TrajectoryTest, ChannelingAlongTheAxis) {
    // B 10 keV into <100> Si: along the axis the ions channel deep; at 7° tilt (30° twist) the
    // crystal looks nearly random, like an amorphous layer of the same Si. The 7° mean depth
    // is about 18 % beyond the amorphous one, and one sample of 1000 ions scatters that
    // figure by ±3 %: the tilted and amorphous means are therefore taken over eight seed
    // pairs of 1000 ions each (±1 %).
    Run("Tha 0 Phi 0 NumberOfImplants 1000", 1000);
    const double axial = MeanDepth();
    ResetRun(sim);
    zbxtest::ResetRunState(sim);
    const char* seeds[] = {"",
                           "Seed1 1000 Seed2 77",
                           "Seed1 2000 Seed2 154",
                           "Seed1 3000 Seed2 231",
                           "Seed1 4000 Seed2 308",
                           "Seed1 5000 Seed2 385",
                           "Seed1 6000 Seed2 462",
                           "Seed1 7000 Seed2 539"};
    double tilted = 0.0, amorphous = 0.0;
    for (const char* seed : seeds) {
        Run(std::string("Tha 7 Phi 30 NumberOfImplants 1000 ") + seed, 1000);
        tilted += MeanDepth() / std::size(seeds);
        ResetRun(sim);
        zbxtest::ResetRunState(sim);
        Run(std::string("Tha 7 Phi 30 NumberOfImplants 1000 Amorphous 2 ") + seed, 1000);
        amorphous += MeanDepth() / std::size(seeds);
        ResetRun(sim);
        zbxtest::ResetRunState(sim);
    }
    EXPECT_GE(axial, 1.5 * tilted) << axial << " " << tilted;
    EXPECT_NEAR(amorphous, tilted, 0.2 * amorphous) << tilted << " " << amorphous;
    // A 10 keV boron profile in Si peaks a few tens of nm deep.
    EXPECT_GT(amorphous, 250.0);
    EXPECT_LT(amorphous, 600.0);
}

TEST_F(TrajectoryTest, EveryExampleRunsInOneProcess) {
    namespace fs = std::filesystem;
    int examples = 0;
    for (const auto& entry : fs::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".in") continue;
        testing::internal::CaptureStderr();
        SetUpLocalRun(sim, entry.path().c_str());
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int b = 0; b < int(sim.Simulations.size()); ++b) RunBlockLocally(sim, b, 8);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        std::string out = "D" + entry.path().filename().string();
        EXPECT_TRUE(fs::exists(out + "/Parameters.out")) << out;
        EXPECT_TRUE(fs::exists(out + "/.Histo1D.01_01")) << out;
        EXPECT_TRUE(fs::exists(out + "/Ion.01.histo3D.bin")) << out;
        EXPECT_TRUE(fs::exists(out + "/Target.damage3D.bin")) << out;
        ResetRun(sim);
        zbxtest::ResetRunState(sim);
        ++examples;
    }
    EXPECT_GT(examples, 0) << "no example found";
}
