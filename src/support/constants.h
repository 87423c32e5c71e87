// Physical and numerical constants. Internal units: Å, eV, amu, degrees, s.
// Values that the system defines as exact decimals are written as those decimals: they fix
// the system's results and must not be replaced by newer CODATA values.
#pragma once

namespace phys {

constexpr double kPi = 3.141592653589793;          // exact decimal used throughout
constexpr double kDegToRad = 0.017453292519943295; // rad per degree, π/180

// CODATA 1986 values, as used by the scattering and stopping models.
constexpr double kElementaryCharge = 1.60217733e-19; // C; also J per eV
constexpr double kProtonMassKg = 1.672623e-27;       // kg; the models' mass unit per amu
constexpr double kCoulombConstant = 9e9;             // N·m²/C², 1/(4πε0) rounded by the models
constexpr double kBohrRadiusM = 5.29177249e-11;      // m
constexpr double kBohrVelocity = 2187690.0;          // m/s, atomic unit of speed (rounded)

constexpr double kAngstromPerMetre = 1e10; // Å per m
constexpr double kNmPerAngstrom = 0.1;     // nm per Å
constexpr double kAngstrom2PerCm2 = 1e16;  // Å² per cm²
constexpr double kAngstrom3PerCm3 = 1e24;  // Å³ per cm³

// Universal screening length: a = kScreeningLengthA / (Z1^0.23 + Z2^0.23), Å
// (Ziegler, Biersack, Littmark 1985: 0.8854·a0 with a0 in Å).
constexpr double kScreeningLengthA = 0.4683766;

// Tolerance used by the lattice and the engine: components below it are taken as zero (Å).
constexpr double kTiny = 1.0862e-05;

// sqrt(3ħ²/(amu·k_B)) in Å·(K·amu)^½: thermal amplitude² = 3ħ²·D/(M·k_B·θ) (Debye model).
constexpr double kThermalAmplitudeFactor = 12.063464;

} // namespace phys
