/*
 * Names the cell types, supplies the positions each centring adds, and prints and reads basis
 * sites. Both lookups test the type's range before indexing their tables, since reading stores it
 * unchecked.
 */
#include "structure/basis_site.h"

#include <iostream>

const char* CellTypeName(int type) {
    static const char* const names[] = {"PRIMITIVE",      "BODY CENTERED",  "A END CENTERED",
                                        "B END CENTERED", "C END CENTERED", "FACE CENTERED"};
    return type >= PRIMITIVE && type <= FACE_CENTERED ? names[type - 1] : "UNKNOWN CELL";
}

namespace {
struct Centring {
    int count;
    Vector offset[3];
};
// Indexed by the type itself, so entry 0 is only a filler.
const Centring kCentring[7] = {
    {0, {}},
    {0, {}},
    {1, {Vector(0.5, 0.5, 0.5)}},
    {1, {Vector(0.5, 0.5, 0.0)}},
    {1, {Vector(0.0, 0.5, 0.5)}},
    {1, {Vector(0.5, 0.0, 0.5)}},
    {3, {Vector(0.5, 0.5, 0.0), Vector(0.0, 0.5, 0.5), Vector(0.5, 0.0, 0.5)}},
};
} // namespace

int CentringOffsets(int type, const Vector** offsets) {
    if (type < PRIMITIVE || type > FACE_CENTERED) {
        *offsets = nullptr;
        return 0;
    }
    *offsets = kCentring[type].offset;
    // Type 6 returns 3, which with the site itself makes 4 positions per cell; the offsets remain
    // owned by the table.
    return kCentring[type].count;
}

std::ostream& operator<<(std::ostream& os, const BasisSite& site) {
    os << "    Atom " << site.SpeciesA;
    // Exactly 1.0 marks a pure site and leaves SpeciesB out; 0.75 with species 1 and 2 prints 1
    // (75%)/2 (25%).
    if (site.FractionA != 1.0) {
        os << " (" << 100.0 * site.FractionA << "%)/" << site.SpeciesB << " ("
           << 100.0 * (1.0 - site.FractionA) << "%) : ";
    } else {
        os << " : ";
    }
    os << CellTypeName(site.Type) << site.R << " " << site.EnergyA;
    if (site.FractionA != 1.0) os << "/" << site.EnergyB;
    os << " eV\n";
    return os;
}

std::istream& operator>>(std::istream& is, BasisSite& site) {
    return is >> site.SpeciesA >> site.SpeciesB >> site.FractionA >> site.Type >> site.R >>
           site.EnergyA >> site.EnergyB;
}
