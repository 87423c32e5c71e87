// One basis site of a layer's unit cell, as the parameter file gives it (XTal, XTal2).
#pragma once

#include <iosfwd>

#include "support/vector.h"

// Cell (centring) types of MakeIt1.
enum CellType : int {
    PRIMITIVE = 1,
    BODY_CENTERED = 2,
    A_END_CENTERED = 3,
    B_END_CENTERED = 4,
    C_END_CENTERED = 5,
    FACE_CENTERED = 6,
};

// "PRIMITIVE" … "FACE CENTERED"; "UNKNOWN CELL" outside 1..6.
const char* CellTypeName(int type);

struct BasisSite {
    Vector R;                            // position in cell units (fractions of a, b, c)
    int SpeciesA = 0;                    // first species index
    int SpeciesB = 0;                    // second species index (= SpeciesA for a pure site)
    double FractionA = 1.0;              // probability of SpeciesA
    int Type = PRIMITIVE;                // cell type, 1..6
    double EnergyA = 0.0, EnergyB = 0.0; // displacement energies of the two species, eV
};

// The extra positions (cell units) that centring type `type` adds to a site at the origin;
// returns their number (0 for primitive or an unknown type).
int CentringOffsets(int type, const Vector** offsets);

std::ostream& operator<<(std::ostream& os, const BasisSite& site);
// SpeciesA, SpeciesB, FractionA, Type, R, EnergyA, EnergyB: the value syntax of XTal2.
std::istream& operator>>(std::istream& is, BasisSite& site);
