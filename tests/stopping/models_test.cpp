#include "stopping/models.h"

#include <gtest/gtest.h>

#include <cmath>

#include "run/simulation.h"
#include "test_util.h"

TEST(StoppingModels, TablesInOrder) {
    EXPECT_STREQ("None", StoppingModels[0].Name);
    EXPECT_STREQ("BK stopping", StoppingModels[1].Description);
    EXPECT_STREQ("Our", StoppingModels[2].Name);
    EXPECT_STREQ("?", StoppingModels[3].Name);
    EXPECT_STREQ("This help", StoppingModels[3].Description);
    EXPECT_STREQ("BK  ionization", IonizationModels[1].Description);
    EXPECT_STREQ("MP  ionization", IonizationModels[3].Description);
}

TEST(StoppingModels, IonizationFormsAndTheMpSwitch) {
    auto q = [](int model, double y) { return IonizationModels[model].Function(y); };
    EXPECT_SOFT_EQ(1 - std::exp(0.803 * std::pow(0.5, 0.3) - 1.3167 * std::pow(0.5, 0.6) -
                                0.38157 * 0.5 - 0.008983 * 0.25),
                   q(0, 0.5));
    EXPECT_SOFT_EQ(1 - std::exp(-0.92 * 0.5), q(1, 0.5));
    EXPECT_SOFT_EQ(1 - std::exp(-0.95 * (0.5 - 0.07)), q(2, 0.5));
    EXPECT_EQ(0.0, q(2, 0.05)); // negative formula value: 0
    EXPECT_SOFT_EQ(1.1111111 * 0.59 * 0.59, q(3, 0.59));
    EXPECT_SOFT_EQ(1 - std::exp(-2 * (0.6 - 0.3483)), q(3, 0.6)); // switches at y = 0.6
    for (int m = 0; m < kIonizationModels; ++m)
        for (double y : {0.0, 0.1, 1.0, 3.0, 10.0}) {
            EXPECT_GE(q(m, y), 0.0);
            EXPECT_LT(q(m, y), 1.0);
        }
}

TEST(StoppingModels, ElectronGasStoppingIsFrictionAtLowSpeed) {
    // Below the switch speed the stopping is proportional to v (friction).
    for (double rs : {1.0, 2.0, 3.0}) {
        double s1 = ElectronGasStopping(0.01, rs), s2 = ElectronGasStopping(0.02, rs);
        EXPECT_SOFT_NEAR(2.0 * s1, s2, 1e-12);
        EXPECT_GT(s1, 0.0);
    }
    // A denser gas stops more.
    EXPECT_GT(ElectronGasStopping(0.2, 1.5), ElectronGasStopping(0.2, 3.0));
    EXPECT_EQ(0.0, ElectronGasStopping(0.0, 2.0));
}

TEST(StoppingModels, EffectiveChargeAppliesFromZTwo) {
    EXPECT_EQ(ElectronGasStopping(0.3, 2.0), EffectiveChargeStopping(0.3, 1.0, 2.0, 1.85, 0));
    double boron = EffectiveChargeStopping(0.3, 5.0, 2.0, 1.85, 0);
    EXPECT_GT(boron, ElectronGasStopping(0.3, 2.0));        // an ion stops more than a proton
    EXPECT_LT(boron, 25.0 * ElectronGasStopping(0.3, 2.0)); // but less than a bare nucleus
    // "Our" takes the charge at the layer's RS0, "ZBL" at the local radius.
    const StoppingChoice layer{2, 0, 1.85};
    EXPECT_EQ(EffectiveChargeStopping(0.3, 5.0, 2.5, 1.85, 0),
              StoppingModels[2].Function(0.3, 5, 2.5, layer));
    EXPECT_EQ(EffectiveChargeStopping(0.3, 5.0, 2.5, 2.5, 0),
              StoppingModels[1].Function(0.3, 5, 2.5, layer));
    EXPECT_EQ(0.0, StoppingModels[0].Function(0.3, 5, 2.5, layer));
    EXPECT_EQ(0.0, StoppingModels[3].Function(0.3, 5, 2.5, layer));
}

TEST(StoppingModels, BoronInSiliconHasTheRightMagnitude) {
    // B at 10 keV in Si: electronic stopping ≈ 30 eV/nm (SRIM-type tables give 25–35 eV/nm).
    // Speed 0.19 a.u.; valence r_s of Si ≈ 2.0 bohr.
    const StoppingChoice our{2, 0, 1.85};
    double v = std::sqrt(4.0028650643040303e-5 / 11.0) * std::sqrt(10000.0);
    double S = SelectedStopping(our, v, 5.0, 2.0) * 10.0; // eV/nm
    EXPECT_GT(S, 15.0);
    EXPECT_LT(S, 60.0);
}
