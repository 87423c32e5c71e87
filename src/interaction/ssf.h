// Screening functions: V(r) = Z1·Z2·e²/(4πε0·r) · Φ(r). An SSF holds Φ and dΦ/dr of one pair
// on a fixed radial grid, so that neither the trajectory integration nor the local stopping
// evaluates the analytic forms during a run.
#pragma once

#include <cstdint>
#include <string>

#include "support/directories.h"

constexpr int kScreeningPoints = 1000;
constexpr double kScreeningStep = 0.005; // Å: point i is r = 0.005·i

// Screening kinds, the per-pair codes of SpecificPotential. Codes above 6 act as universal.
enum ScreeningCode : int {
    kUniversal = 0,
    kFileWithDerivative = 1,
    kThomasFermi = 2,
    kMoliere = 3,
    kLenzJensen = 4,
    kBohr = 5,
    kFileWithoutDerivative = 6,
};

struct SSF {
    double PhiTable[kScreeningPoints];  // Φ(r_i)
    double DPhiTable[kScreeningPoints]; // dΦ/dr at r_i, 1/Å
    double ScreeningLength = 0.0;       // universal screening length of the pair, Å

    // Fills the tables for the pair (Z1, Z2) with the given kind; files are read from
    // TABLES3DDIR ("./" when unset). Ends the run (exit 300) on an unusable file.
    static void Init(SSF& ssf, int Z1, int Z2, unsigned code);
};

// The screening file of a pair read for codes 1 (ssfZ1Z2.dat) and 6 (ssfZ1Z2.wopd), under
// TABLES3DDIR; empty for the other codes.
std::string ScreeningFilePath(int Z1, int Z2, unsigned code);

// The letter of a screening code in table file names: Z, S, T, M, L, B, S; Z above 6.
char ScreeningLetter(unsigned code);

// The screening code of each ordered pair of atomic numbers (SpecificPotential); 0, the
// universal screening, unless the parameter file gives another.
struct ScreeningCodes {
    uint16_t Code[100][100] = {};
};
// The code of the pair of atomic numbers (0 beyond the 100 × 100 of the table).
unsigned ScreeningCodeOf(const ScreeningCodes& codes, int Z1, int Z2);

// Analytic forms of the reduced distance x = r/a: Φ and dΦ/dx.
void UniversalScreening(double x, double& phi, double& dphi);
void ThomasFermiScreening(double x, double& phi, double& dphi);
void MoliereScreening(double x, double& phi, double& dphi);
void LenzJensenScreening(double x, double& phi, double& dphi);
void BohrScreening(double x, double& phi, double& dphi);
