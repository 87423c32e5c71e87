#include "run/simulation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_util.h"

TEST(Simulation, SetDefaultsWritesEveryKeywordDefault) {
    Simulation sim;
    // Scribble over the record, then restore the defaults.
    sim.InteractionRadius = sim.ThresholdEnergy = sim.GhiLimit = -1;
    sim.WinA = sim.MaxDepth = sim.ImplantationArea = -1;
    sim.Seed1 = sim.REInterval = sim.NumberOfImplants = sim.MaxStepCount = -1;
    std::strcpy(sim.HSTFile, "x");
    PotentialTable[14][5] = 3;
    ProjectileList[0] = 4;
    CurrentRS0 = 0;
    SetDefaults(sim);

    EXPECT_EQ(2.7155, sim.InteractionRadius);
    EXPECT_EQ(0.5, sim.LayerBuildFactor);
    EXPECT_EQ(10.0, sim.ThresholdEnergy);
    EXPECT_EQ(0.1, sim.GhiLimit);
    EXPECT_EQ(0.5, sim.SimultaneousDistance);
    EXPECT_EQ(0.25, sim.SD2);
    EXPECT_EQ(5.431, sim.WinA);
    EXPECT_EQ(5.431, sim.WinB);
    EXPECT_EQ(1e10, sim.MinMiss);
    EXPECT_EQ(1e10, sim.MaxDepth);
    EXPECT_EQ(0.06, sim.RecombinationFactor);
    EXPECT_EQ(0.8, sim.KinchinPeaseConstant);
    EXPECT_EQ(4.99e21, sim.AmorphizationDensity);
    EXPECT_EQ(0.15, sim.CutOffEnergy);
    EXPECT_EQ(15.0, sim.DisplacementEnergy);
    EXPECT_EQ(100.0, sim.ImplantationArea);
    EXPECT_EQ(1.0, sim.WEffective);
    EXPECT_EQ(1e11, sim.DoseRate);
    EXPECT_EQ(Vector(1, 0, 0), sim.ABC);
    EXPECT_EQ(NullVector, sim.FLAT);
    EXPECT_EQ(1, sim.DivType);
    EXPECT_EQ(1, sim.Randomize);
    EXPECT_EQ(1234, sim.Seed1);
    EXPECT_EQ(5678, sim.Seed2);
    EXPECT_EQ(1, sim.LevelOfSimulation);
    EXPECT_EQ(1, sim.Therm);
    EXPECT_EQ(100, sim.REThreshold);
    EXPECT_EQ(100, sim.REInterval);
    EXPECT_EQ(1, sim.FullDoseOutput);
    EXPECT_EQ(10, sim.NumberOfImplants);
    EXPECT_EQ(100000, sim.MaxIterationsPerImplant);
    EXPECT_EQ(50, sim.MaxStepCount);
    EXPECT_STREQ("t \"This work\"", sim.GPPlot);
    EXPECT_STREQ("", sim.GPInit);
    EXPECT_STREQ("Our ", sim.Stopping);
    EXPECT_STREQ("ZBL ", sim.Ionization);
    EXPECT_STREQ("Histo1D. ", sim.HSTFile);
    EXPECT_STREQ("", sim.PreviousDamageFile);
    EXPECT_EQ(0, PotentialTable[14][5]);
    EXPECT_EQ(0, ProjectileList[0]);
    EXPECT_EQ(1.8, CurrentRS0); // not the 1.85 of the block default
}

TEST(Simulation, ConstructorSeedsTheGeneratorWith1802And9373) {
    Simulation sim;
    RandomGenerator g;
    Init(g, 1802, 9373);
    EXPECT_EQ(Uniform(g), Uniform(sim.Rng));
    EXPECT_EQ(0, sim.ActiveParticles.NumberOfElements());
    EXPECT_EQ(0, sim.Finished.NumberOfElements());
}

TEST(Simulation, BlockDefaults) {
    SimulationBlock block;
    EXPECT_EQ(1, block.DefaultSpecies);
    EXPECT_EQ(200.0, block.ENERGY);
    EXPECT_EQ(1e13, block.Dose);
    EXPECT_EQ(300.0, block.Temperature);
    for (double rs : block.RS0) EXPECT_EQ(1.85, rs);
    EXPECT_EQ(Vector(1, 0, 0), block.DIR);
    EXPECT_EQ(10, block.NumberOfImplants);
    for (int p : block.Projectiles) EXPECT_EQ(0, p);
}

TEST(Particle, DefaultsAndBitExactCopyThroughAList) {
    Particle p;
    EXPECT_EQ(0, p.Species);
    EXPECT_EQ(Vector(1, 0, 0), p.Dir);
    EXPECT_EQ(0.1, p.Ghi);
    EXPECT_EQ(kLatticeAtom, p.State);
    EXPECT_EQ(1.0, p.Weight);
    EXPECT_EQ(1.0, p.FractionA);

    p.Species = 3;
    p.R = Vector(0.1, -0.2, 0.3);
    p.Abs = Vector(1e-300, 2, 3);
    p.Energy = 1234.5;
    p.SplitLevel = -7;
    p.EnergySplitCount = 32000;
    p.Time = 1.5e-13;
    p.StartTime = 1e-14;
    p.MeanLateral = 0.25;
    p.MaxLateral = 0.75;
    List<Particle> list;
    list.Add(p);
    Particle back = list.First()->Data;
    EXPECT_EQ(0, std::memcmp(&p, &back, sizeof(Particle)));
    list.Clear();
}

TEST(Particle, StateNames) {
    EXPECT_STREQ("LATTICE ATOM", StateName(0));
    EXPECT_STREQ("BACK SCATTERED", StateName(kBackScattered));
    EXPECT_STREQ("ION NOT FOLLOWED", StateName(kIonNotFollowed));
    EXPECT_STREQ("PHONON EXCITED", StateName(12));
    EXPECT_STREQ("UNKNOWN STATE", StateName(13));
}
