// The nuclear tables of every ordered pair of species: the asymptotic outcome of a two-body
// collision on the grid of energies × impact parameters, interpolated bilinearly. Each table
// is cached as a text file (written by TC) and a binary copy (".lit") read first.
#pragma once

#include "interaction/indexes.h"
#include "interaction/ssf.h"
#include "structure/atom.h"
#include "support/limits.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr int kTableDoubles = N_ENERGY * N_S * N_VALUES; // 15120
constexpr int kTableBytes = 121000; // one table: 120960 data bytes and 40 of padding
constexpr int kTableHeaderBytes = 200;

// Outcome of one encounter, as interpolated from a table.
struct TableLookup {
    double x1;     // Å, ≤ 0: where the projectile's outgoing asymptote crosses its incoming path
    double x2;     // Å: where the recoil path starts, along the incoming path
    double cosPhi; // cosine of the recoil angle (not clamped here)
    double E1;     // eV, projectile energy after the encounter, 0 ≤ E1 ≤ E
    double E2;     // eV, energy given to the target atom, ≥ 0
    double lossA, lossB; // always 0
};

class TBL {
public:
    double* table[N_ATOMS][N_ATOMS] = {}; // [projectile][partner], 0-based species positions
    ScreeningCodes Screening;             // the screening of each pair of atomic numbers
    int SpeciesCount = 0;                 // species known (SetSpecies)
    int Z[N_ATOMS + 1] = {};              // atomic number by species number
    double W[N_ATOMS + 1] = {};           // mass by species number, amu
    const char* directory = nullptr;      // last value read from TABLES3DDIR
    char header[kTableHeaderBytes + 1];

    TBL();
    // The species of the run (their atomic numbers and masses), before any table.
    void SetSpecies(const std::vector<Atom>& atoms);
    // Loads every pair's table whose cache files hold this run's inputs (binary first; a text
    // table also gets its binary copy). A cache file that is damaged, was computed from other
    // inputs or records none is reported and left alone; Prepare computes that pair.
    void LoadAll();
    // The table of species numbers a, b (1-based), loaded or computed when it is not there yet.
    void Prepare(int a, int b);
    // Loads the table of species numbers a, b (1-based) from its cache files; false when none
    // holds this run's inputs intact.
    bool Load(int a, int b);
    // Binary or text cache file `path` into table [i][j] when it holds `inputs` intact; 1 when
    // loaded, 0 otherwise (reported unless missing).
    int LoadBinary(int i, int j, const std::string& path, const std::string& inputs);
    int LoadASCII(int i, int j, const std::string& path, const std::string& inputs);
    void SaveBinary(int i, int j, const std::string& path, const std::string& inputs);
    // Computes, saves and loads the table of species numbers a, b (1-based).
    int Generate(int a, int b);
    // Interpolates the table of species numbers a, b (prepared) at energy E (eV) and impact
    // parameter p (Å). Ends the run (exit 407) beyond the grid.
    TableLookup Lookup(int a, int b, double E, double p) const;
    // Frees every table (tests and the end of a run).
    void Release();
    ~TBL() { Release(); }
    TBL(const TBL&) = delete;
    TBL& operator=(const TBL&) = delete;
};

// What the table of species numbers a, b is computed from: the atomic numbers and masses, the
// screening code and, for a screening file, a checksum of its contents.
std::string NuclearInputs(const TBL& tables, int a, int b);
// The path, without extension, of the cache files of that table: TABLES3DDIR and the name of
// PairTableName, or its variant name when the plain files hold the table of other inputs.
std::string PairTableBase(const TBL& tables, int a, int b);

// "%cel%02d%02d.dat" from the pair's screening letter and atomic numbers (e.g. Zel0514.dat).
void PairTableName(const TBL& tables, char* name, size_t size, int a, int b);
