/*
 * Pins the values a fresh or reset run record starts from, so a changed default shows up as a
 * failing test. The record's tests build their own `Simulation` on the heap and share nothing, so
 * they can run in any order. One spoils fields before calling `SetDefaults`; the others look at
 * what construction alone leaves behind. The particle tests check that copying through a vector
 * loses no bits and that state numbers map to fixed texts.
 */
#include "run/simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "test_util.h"

TEST(Simulation, SetDefaultsWritesEveryKeywordDefault) {
    auto record = std::make_unique<Simulation>();
    Simulation& sim = *record;
    // Scribble over the record, then restore the defaults.
    sim.Run.InteractionRadius = sim.Run.ThresholdEnergy = sim.Run.GhiLimit = -1;
    sim.Run.WinA = sim.Run.MaxDepth = sim.Run.ImplantationArea = -1;
    sim.Run.Seed1 = sim.Run.REInterval = sim.Run.MaxStepCount = -1;
    std::strcpy(sim.Run.HSTFile, "x");
    // A nonzero entry deep in a nested table: the final check for 0 passes only if the reset
    // reaches past `Run` into `Tables`.
    sim.Tables.Nuclear.Screening.Code[14][5] = 3;
    sim.Ion.Search.MinMiss = 0.5;
    SetDefaults(sim);

    EXPECT_EQ(2.7155, sim.Run.InteractionRadius);
    EXPECT_EQ(10.0, sim.Run.ThresholdEnergy);
    EXPECT_EQ(0.1, sim.Run.GhiLimit);
    EXPECT_EQ(0.5, sim.Run.SimultaneousDistance);
    // Equals the square of the distance above, 0.5 * 0.5 = 0.25; changing one default without the
    // other breaks that relation.
    EXPECT_EQ(0.25, sim.Run.SD2);
    EXPECT_EQ(5.431, sim.Run.WinA);
    EXPECT_EQ(5.431, sim.Run.WinB);
    EXPECT_EQ(1e10, sim.Ion.Search.MinMiss);
    EXPECT_EQ(1e10, sim.Run.MaxDepth);
    EXPECT_EQ(0.06, sim.Run.RecombinationFactor);
    EXPECT_EQ(0.8, sim.Run.KinchinPeaseConstant);
    EXPECT_EQ(4.99e21, sim.Run.AmorphizationDensity);
    EXPECT_EQ(0.15, sim.Run.CutOffEnergy);
    EXPECT_EQ(15.0, sim.Run.DisplacementEnergy);
    EXPECT_EQ(100.0, sim.Run.ImplantationArea);
    EXPECT_EQ(1e11, sim.Run.DoseRate);
    EXPECT_EQ(Vector(1, 0, 0), sim.Run.ABC);
    EXPECT_EQ(NullVector, sim.Run.FLAT);
    EXPECT_EQ(1, sim.Run.DivType);
    EXPECT_EQ(1, sim.Run.Randomize);
    EXPECT_EQ(1234, sim.Run.Seed1);
    EXPECT_EQ(5678, sim.Run.Seed2);
    EXPECT_EQ(1, sim.Run.LevelOfSimulation);
    EXPECT_EQ(1, sim.Run.Therm);
    EXPECT_EQ(100, sim.Run.REThreshold);
    EXPECT_EQ(100, sim.Run.REInterval);
    EXPECT_EQ(1, sim.Run.FullDoseOutput);
    EXPECT_EQ(100000, sim.Run.MaxIterationsPerImplant);
    EXPECT_EQ(50, sim.Run.MaxStepCount);
    EXPECT_STREQ("t \"This work\"", sim.Run.GPPlot);
    EXPECT_STREQ("", sim.Run.GPInit);
    EXPECT_STREQ("Our ", sim.Run.Stopping);
    EXPECT_STREQ("ZBL ", sim.Run.Ionization);
    // The trailing space is part of the value, and the string comparison fails without it.
    EXPECT_STREQ("Histo1D. ", sim.Run.HSTFile);
    EXPECT_STREQ("", sim.Run.PreviousDamageFile);
    EXPECT_EQ(0, sim.Tables.Nuclear.Screening.Code[14][5]);
}

TEST(Simulation, ConstructorSeedsTheGeneratorWith1802And9373) {
    auto record = std::make_unique<Simulation>();
    Simulation& sim = *record;
    RandomGenerator g;
    Init(g, 1802, 9373);
    // Compares the first draw of each generator, so nothing may draw from `sim.Ion.Rng` before
    // this line. These seeds differ from the 1234 and 5678 that `SetDefaults` puts in `Run`.
    EXPECT_EQ(Uniform(g), Uniform(sim.Ion.Rng));
    EXPECT_EQ(0, int(sim.Ion.ActiveParticles.size()));
    EXPECT_EQ(0, int(sim.Ion.Finished.size()));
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
    // 1e-300 would become 0 in single precision, so a narrowing copy could not go unnoticed.
    p.Abs = Vector(1e-300, 2, 3);
    p.Energy = 1234.5;
    p.SplitLevel = -7;
    p.EnergySplitCount = 32000;
    p.Time = 1.5e-13;
    p.StartTime = 1e-14;
    p.MeanLateral = 0.25;
    p.MaxLateral = 0.75;
    std::vector<Particle> list;
    list.push_back(p);
    Particle back = list.front();
    // Compares raw bytes, padding included, which is stricter than comparing fields one by one.
    EXPECT_EQ(0, std::memcmp(&p, &back, sizeof(Particle)));
    list.clear();
}

TEST(Particle, StateNames) {
    EXPECT_STREQ("LATTICE ATOM", StateName(0));
    EXPECT_STREQ("BACK SCATTERED", StateName(kBackScattered));
    EXPECT_STREQ("ION NOT FOLLOWED", StateName(kIonNotFollowed));
    // 12 still has a name, while 13 gets the fallback text; a new state at 13 needs this pair
    // moved.
    EXPECT_STREQ("PHONON EXCITED", StateName(12));
    EXPECT_STREQ("UNKNOWN STATE", StateName(13));
}
