/*
 * Builds, checks, prints and reads element species. Reading stores the values unchecked, so a
 * species taken from input needs RequireValidSpecies before use; the constructor tests its own
 * arguments instead.
 */
#include "structure/atom.h"

#include <iomanip>
#include <iostream>
#include <string>

#include "support/fatal.h"

Atom::Atom(const char* TC, double WC, int ZC, double tDebye) {
    ZBX_CHECK(WC > 0.0 && ZC > 0 && ZC < 103);
    W = WC;
    Z = ZC;
    SetSymbol(TC);
    TAmp = 0.0;
    TDebye = tDebye;
}

void Atom::SetSymbol(const char* TC) {
    // Also rules out an empty text, for which TC[1] would lie past the terminator.
    ZBX_CHECK(TC[0] >= 'A' && TC[0] <= 'Z');
    Symbol[0] = TC[0];
    Symbol[1] = TC[1]; // a one-letter text keeps its terminator here
    Symbol[2] = '\0';
}

const Atom* FindSpecies(const std::vector<Atom>& atoms, int species) {
    // Position 1 is atoms[0]. The test for less than 1 comes first, so the cast to size_t never
    // sees a negative number.
    if (species < 1 || size_t(species) > atoms.size()) return nullptr;
    return &atoms[size_t(species) - 1];
}

const char* SpeciesProblem(const Atom& atom) {
    if (!(atom.Symbol[0] >= 'A' && atom.Symbol[0] <= 'Z'))
        return "the symbol must start with an upper-case letter";
    if (!(atom.Z >= 1 && atom.Z <= kMaxZ)) return "the atomic number must lie in 1..102";
    // Negated rather than written as W <= 0 so that a NaN mass, which fails every comparison, is
    // rejected too.
    if (!(atom.W > 0.0)) return "the mass must be greater than 0 amu";
    return nullptr;
}

void RequireValidSpecies(const Atom& atom, int number) {
    const char* problem = SpeciesProblem(atom);
    if (problem == nullptr) return;
    Fatal(ExitCode::kInvalidValue, "# Error: Atom, species %d ([%s], Z = %d, W = %g amu): %s",
          number, atom.Symbol, atom.Z, atom.W, problem);
}

std::ostream& operator<<(std::ostream& os, const Atom& atom) {
    os << "[" << atom.Symbol << "]\tW =" << std::setw(10) << atom.W << " amu, Z =" << std::setw(4)
       << atom.Z << ", TDebye = " << std::setw(5) << atom.TDebye << " K, TAmp = " << std::setw(10)
       << atom.TAmp << " A" << std::endl;
    return os;
}

std::istream& operator>>(std::istream& is, Atom& atom) {
    std::string word;
    // When no word can be read the symbol stays as it was, and the extractions below then change
    // nothing.
    if (is >> word) {
        atom.Symbol[0] = word[0];
        atom.Symbol[1] = word.size() > 1 ? word[1] : '\0';
        atom.Symbol[2] = '\0';
    }
    return is >> atom.Z >> atom.W >> atom.TDebye;
}
