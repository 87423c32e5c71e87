// Element species. A species is referred to by its 1-based position in Atoms.
#pragma once

#include <iosfwd>

#include <vector>

struct Atom {
    char Symbol[3] = {'H', '\0', '\0'}; // at most 2 characters, first one upper case
    int Z = 1;                          // atomic number, 1..102
    double W = 1.0;                     // mass, amu
    double TAmp = 0.0;                  // 1-D thermal vibration amplitude, Å (thermal tables)
    double TDebye = 0.0;                // Debye temperature, K; ≤ 0: does not vibrate

    Atom() = default;
    Atom(const char* TC, double WC, int ZC, double tDebye);

    void SetSymbol(const char* TC);
    const char* GetSymbol() const { return Symbol; }
};

// Species `species` (1-based) of a species table; null outside 1..its length.
const Atom* FindSpecies(const std::vector<Atom>& atoms, int species);

constexpr int kMaxZ = 102;

// Why a species read from a parameter file is unusable, or nullptr when it is fine.
const char* SpeciesProblem(const Atom& atom);
// Ends the run (exit 504) with a line naming the keyword Atom, the species number and the
// reason, when the species is unusable.
void RequireValidSpecies(const Atom& atom, int number);

// "[Si]\tW =    28.086 amu, Z =  14, TDebye =   519 K, TAmp =  0.0750 A", line end, flush.
std::ostream& operator<<(std::ostream& os, const Atom& atom);
// Symbol word, Z, W, TDebye: the value syntax of the keyword Atom. Keeps the first two
// characters of the symbol without checking them (RequireValidSpecies does).
std::istream& operator>>(std::istream& is, Atom& atom);
