#include "engine/ion_start.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "damage/damage.h"
#include "engine/trajectory.h"
#include "particle_bits.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run_fixture.h"
#include "structure/target_model.h"

namespace {
class IonStartTest : public zbxtest::RunTest {
protected:
    void SetUpMixed() {
        const std::string text =
            zbxtest::ReadFile(std::string(ZORBEX_SOURCE_DIR) + "/tests/gold/cases/mixed_poly.in");
        SetUpRun(text, "mixed.in");
    }
    void Begin(int block, int ions) {
        SimulationBlock data = sim.Simulations[block + 1 - 1];
        data.NumberOfImplants = ions;
        testing::internal::CaptureStdout();
        BeginSimulationBlock(sim, data, block);
        testing::internal::GetCapturedStdout();
    }
    // Whether every site of layer `index`'s crystal is where its reference environment has it.
    bool Unrotated(int index) {
        Crystal& crystal = *CrystalAt(sim.Model, index);
        const std::vector<Site>& reference = crystal.Neighbors[0];
        for (size_t i = 0; i < crystal.Sites.size() && i < reference.size(); ++i)
            if (!(crystal.Sites[i].R == reference[i].R)) return false;
        return true;
    }
    std::vector<zbxtest::FieldBits> Finished() {
        std::vector<zbxtest::FieldBits> out;
        for (const Particle& p : sim.Ion.Finished) out.push_back(zbxtest::BitsOf(p));
        return out;
    }
};
} // namespace

// A crystal seen at a random orientation for one step (where the damage has amorphized the
// target) is turned back after it, also when the step takes the particle into another layer:
// the crystalline substrate is never left rotated for the ions that follow. Two crystalline
// layers under a fully amorphized map (every step rotated), the whole cascade followed, so
// that recoils cross the interface both ways.
TEST_F(IonStartTest, ACrystalRotatedForOneStepIsTurnedBackWhateverLayerTheStepEndsIn) {
    SetUpRun(zbxtest::SiliconRun("LevelOfSimulation 2 ENERGY 3000 Tha 0 XMin 0 XMax 20 "
                                 "NextLayer XMin 20 XMax 1e9 LatticeParameter 5.431 5.431 5.431 "
                                 "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15"),
             "layers.in");
    Begin(0, 100);
    Damage& damage = sim.Tally.DamageMap;
    const Transport transport = TransportOf(sim);
    for (int ion = 0; ion < 100; ++ion) {
        damage.Accumulated.Fill(float(2.0 * damage.AmorphizationDensity));
        SimulateIon(transport);
        damage.Survival.Fill(1.0f);
        damage.Defects.Fill(0.0f);
        for (int layer = 0; layer < 2; ++layer)
            ASSERT_TRUE(Unrotated(layer)) << "layer " << layer + 1 << ", after ion " << ion + 1;
    }
}

// An ion started afresh leaves the same particles whatever the process simulated before it
// (other ions, in any order), given the same damage map and histograms. A polycrystalline
// layer with a mixed site over crystalline silicon, the whole cascade followed: every kind of
// state an ion can leave behind.
TEST_F(IonStartTest, AnIonStartedAfreshOwesNothingToTheIonsBeforeIt) {
    SetUpMixed();
    Begin(1, 60);
    const Transport transport = TransportOf(sim);
    Damage& damage = sim.Tally.DamageMap;
    const auto map = std::make_unique<VarHist3D>(damage.Accumulated);
    auto simulate = [&](uint32_t number) {
        StartIonAfresh(sim.Model, sim.Ion, damage, sim.Run, 1, number);
        SimulateIon(transport);
        std::vector<zbxtest::FieldBits> particles = Finished();
        damage.Survival.Fill(1.0f); // what the master's accounting would take
        damage.Defects.Fill(0.0f);
        damage.Accumulated = *map;
        return particles;
    };
    const std::vector<zbxtest::FieldBits> first = simulate(5);
    ASSERT_FALSE(first.empty());
    // Ions of the usual kind leave whatever state they end in (layer, rotations, generators,
    // the last search, the damage grids' bins), then afresh ones in any order.
    testing::internal::CaptureStdout();
    for (int ion = 0; ion < 30; ++ion) {
        SimulateIon(transport);
        RecordIon(sim);
    }
    testing::internal::GetCapturedStdout();
    for (uint32_t before : {9u, 2u, 41u, 7u}) simulate(before);
    const std::vector<zbxtest::FieldBits> again = simulate(5);
    ASSERT_EQ(first.size(), again.size());
    for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(first[k].all == again[k].all) << k;
    EXPECT_FALSE(simulate(6).size() == first.size() && simulate(6)[0].all == first[0].all);
}
