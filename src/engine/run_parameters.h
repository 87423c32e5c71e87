// The run parameters: every keyword of the parameter file that holds for the whole run (the
// block keywords are in SimulationBlock, the layer keywords in LayerBlock). Read once, adjusted
// by the run set-up (GhiLimit, the simultaneous distances), then fixed. Each default is written
// here and nowhere else.
#pragma once

#include "support/limits.h"
#include "support/vector.h"

// RandomMedium's values.
enum MediumChoice : int { kMediumNever = 0, kMediumAlways = 1, kMediumForCompounds = 2 };

struct RunParameters {
    // Launch
    int Randomize = 1;             // non-zero: random entry point in the implantation window
    Vector POS;                    // Å, the entry point when Randomize is 0
    int DivType = 1;               // divergence: 0 uniform in the cone, 1 cosine-weighted, 2 fixed
    int EnergySpread = 0;          // launch energy spread: 0 none, 1 uniform, 2 Gaussian
    double EnergySigma = 0.0;      // eV, width of the spread
    double EnergyPercentage = 0.0; // %: when not 0, the width is this share of the energy
    double WinA = 5.431;           // Å, implantation window side along z
    double WinB = 5.431;           // Å, implantation window side along y
    double ImplantationArea = 100.0; // Å², the area the dose is counted over
    int Seed1 = 1234, Seed2 = 5678;  // seeds of the random stream

    // Target frame
    Vector ABC{1.0, 0.0, 0.0}; // wafer normal (depth axis), crystal frame
    Vector FLAT;               // in-plane direction of the flat; null: derived from ABC
    double Cut_Tha = 0.0;      // degrees, miscut
    double Cut_Phi = 0.0;      // degrees

    // Transport
    double InteractionRadius = 2.7155;    // Å, largest impact parameter of a collision
    double ThresholdEnergy = 10.0;        // eV: particles at or below it stop
    double GhiLimit = 0.1;                // Å, shortest free flight (set-up adds 1.0862e-05)
    double SimultaneousDistance = 0.5;    // Å, path interval of simultaneous partners (search)
    double SD2 = 0.25;                    // Å, simultaneous-collision window (collision step)
    double MaxDepth = 1e10;               // Å: deeper ions are abandoned; range of split depths
    int MaxIterationsPerImplant = 100000; // collisions after which a particle is abandoned
    int MaxStepCount = 50;                // free steps after which a particle is abandoned
    int LevelOfSimulation = 1;            // 1: the projectile only; otherwise the whole cascade
    int Therm = 1;                        // thermal vibrations on
    // The calibrated model (validation/): single partners where the medium is drawn anew at
    // every step, and the electronic stopping scaled per species and target. 0: as before.
    int Calibration = 1;
    // Amorphous layers as a random medium: partners drawn from the composition and atomic
    // density, the non-local loss its mean over the cell (see IsRandomMedium). The others are a
    // crystal turned at random at every step.
    int RandomMedium = kMediumForCompounds;
    // The user's scale of the electronic stopping of species 1..5 (0: the calibrated value, or
    // 1 without calibration); an explicit value wins over the calibration.
    double ElectronicScale[MAXLAYER] = {};

    // Electronic stopping (model names as read, each with the reader's trailing blank)
    char Stopping[80] = "Our ";
    char Ionization[80] = "ZBL ";

    // Rare events
    int REThreshold = 100; // ions before the first checkpoint
    int REInterval = 100;  // ions between checkpoints
    int REShow = 0;        // show and record the splitting depths
    int REType = 0;        // 0: split by depth; otherwise by path length
    double pE = 0.0;       // energy-split parameters: ions slower than ENERGY·pE split ...
    double pX = 0.0;       // ... while shallower than the depth pX gives

    // Damage
    double RecombinationFactor = 0.06; // share of the Kinchin–Pease displacements that stay
    double KinchinPeaseConstant = 0.8;
    double AmorphizationDensity = 4.99e21;      // defects/cm³ at which the target is amorphous
    double CutOffEnergy = 0.15;                 // eV/Å³, energy density limit of one deposit
    double DisplacementEnergy = 15.0;           // eV
    char PreviousDamageFile[300] = "";          // a text damage map to start from
    int ShowDamage = 0;                         // read and echoed only
    char GPPlotDamage[256] = "t \"This work\""; // read and echoed only
    char GPInitDamage[256] = "";                // read and echoed only
    double DoseRate = 1e11;                     // read and echoed only

    // Output
    int Verbose = 0;                      // extra console output
    int PearsonIV = 0;                    // write the Pearson IV moments
    int ShowHisto1D = 0;                  // show the depth profiles while running
    int FullDoseOutput = 1;               // periodic profiles show the full dose
    int ASCII = 0;                        // also text 3-D maps, ion coordinates and damage map
    char HSTFile[256] = "Histo1D. ";      // base name of the profile files
    char GPInit[256] = "";                // gnuplot commands before the plot
    char GPPlot[256] = "t \"This work\""; // clause after each plotted file
    char SIMSFile[300] = "";              // a measured profile to lay over the plots
    int PAUSE = 0;                        // non-zero: wait for a number after each block
};
