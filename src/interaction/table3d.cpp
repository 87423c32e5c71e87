/*
 * Supplies the nuclear table of each ordered species pair and interpolates in it. A pair is
 * prepared by trying the binary cache, then the text cache, and computing the trajectories only
 * when neither serves. A cache file is accepted only if its stamp names the same inputs and its
 * checksum agrees, so masses, screening and grid decide whether it is reused. Species must be set
 * before pairs are prepared, and pairs prepared before they are looked up, because the lookup
 * reads memory only. Species numbers count from 1 while the table array counts from 0.
 */
#include "interaction/table3d.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "interaction/scattering.h"
#include "interaction/ssf.h"
#include "structure/atom.h"
#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/console.h"
#include "support/directories.h"
#include "support/fatal.h"

namespace {

double* AllocateTable(const char* operation) {
    // Zeroed, so that padding is written as zeros and nothing unread is ever used.
    double* t = static_cast<double*>(std::calloc(1, kTableBytes));
    if (t == nullptr) {
        std::cerr << "\n";
        Fatal(ExitCode::kNoMemory, "# Error: TBL::%s, %s %d bytes !! ", operation,
              std::strcmp(operation, "LoadBinary") == 0 ? "I Can't Allocate" : "Can't allocate",
              kTableBytes);
    }
    return t;
}

// Why a cache file is not used, reported in one line; nothing for a missing file.
void ReportUnused(const std::string& path, const char* why) {
    std::cerr << "# " << path << ": " << why << kCacheNotUsed << std::endl;
}

// The record of a cache file, and whether it may be read for `inputs` (reported otherwise).
bool Usable(const std::string& path, const std::string& inputs, CacheRecord& record) {
    // A missing file is passed over silently, as it is the normal case before a first run; the two
    // refusals below are reported.
    if (!ReadCacheStamp(path, record)) return false; // missing
    if (!record.stamped) {
        ReportUnused(path, "no record of the inputs it was computed from (an earlier version, "
                           "or a cut file)");
        return false;
    }
    // The inputs are compared as whole text, so a change in the format of NuclearInputs makes
    // existing cache files unusable.
    if (record.inputs != inputs) {
        ReportUnused(path,
                     ("computed from other inputs (" + Abbreviated(record.inputs) + ")").c_str());
        return false;
    }
    return true;
}
} // namespace

TBL::TBL() {
    std::memset(header, '%', kTableHeaderBytes);
    // The terminator sits one past the header bytes, so it is not part of what is read from or
    // written to a file.
    header[kTableHeaderBytes] = '\0';
}

void TBL::SetSpecies(const std::vector<Atom>& atoms) {
    SpeciesCount = 0;
    for (const Atom& atom : atoms) {
        // Species beyond N_ATOMS are dropped, which keeps the writes inside Z and W. The count is
        // raised before it is used as index, so the first atom becomes species 1 and slot 0 stays
        // unused.
        if (SpeciesCount >= N_ATOMS) break;
        ++SpeciesCount;
        Z[SpeciesCount] = atom.Z;
        W[SpeciesCount] = atom.W;
    }
}

void PairTableName(const TBL& tables, char* name, size_t size, int a, int b) {
    const int Za = tables.Z[a], Zb = tables.Z[b];
    // Z = 14 on Z = 6 with universal screening gives Zel1406.dat. The masses are not in the name,
    // so two isotopes of an element share it; PairTableBase keeps them apart.
    std::snprintf(name, size, "%cel%02d%02d.dat",
                  ScreeningLetter(ScreeningCodeOf(tables.Screening, Za, Zb)), Za, Zb);
}

std::string NuclearInputs(const TBL& tables, int a, int b) {
    const int Za = tables.Z[a], Zb = tables.Z[b];
    const unsigned code = ScreeningCodeOf(tables.Screening, Za, Zb);
    char text[300];
    // Seventeen significant digits reproduce a double exactly, so masses that differ only in their
    // last bit count as different inputs.
    std::snprintf(text, sizeof(text),
                  "nuclear Z1=%d W1=%.17g Z2=%d W2=%.17g screening=%u grid=%dx%d", Za, tables.W[a],
                  Zb, tables.W[b], code, N_ENERGY, N_S);
    std::string inputs = text;
    const std::string file = ScreeningFilePath(Za, Zb, code);
    // The checksum of the screening file is part of the inputs, so editing that file makes the old
    // table stale even though its name is unchanged. When no checksum can be taken, zeros stand in
    // its place.
    if (!file.empty()) {
        uint64_t sum = 0;
        char digest[40];
        std::snprintf(digest, sizeof(digest), " file=%016llx",
                      FileChecksum(file, sum) ? (unsigned long long)sum : 0ull);
        inputs += digest;
    }
    return inputs;
}

std::string PairTableBase(const TBL& tables, int a, int b) {
    char name[64];
    PairTableName(tables, name, sizeof(name), a, b);
    std::string base = std::string(TableDirectory()) + name;
    base.erase(base.size() - 4); // ".dat"
    // The plain name belongs to whichever inputs were there first; other inputs go to their
    // variant name, so that both stay cached.
    const std::string inputs = NuclearInputs(tables, a, b);
    // The first stamped file decides, the binary one before the text. Unstamped files are skipped,
    // and with no stamp found the plain name is free to use.
    for (const char* extension : {".lit", ".dat"}) {
        CacheRecord record;
        if (ReadCacheStamp(base + extension, record) && record.stamped)
            return record.inputs == inputs ? base : VariantName(base, inputs);
    }
    return base;
}

void TBL::LoadAll() {
    // Pairs without a usable cache file stay null here, since the result of Load is ignored;
    // Prepare computes them later.
    for (int a = 1; a <= SpeciesCount; ++a)
        for (int b = 1; b <= SpeciesCount; ++b) Load(a, b);
}

void TBL::Prepare(int a, int b) {
    // A table already in memory is kept, so repeated calls for a pair cost nothing.
    if (table[a - 1][b - 1] != nullptr) return;
    if (!Load(a, b)) Generate(a, b);
    // The result of Generate is not looked at above; a table that could not be read back shows up
    // here as a null pointer.
    if (table[a - 1][b - 1] == nullptr)
        Fatal(ExitCode::kCannotOpen, "# Error: TBL::Lookup, no nuclear table for %d %d", a, b);
}

bool TBL::Load(int a, int b) {
    const std::string base = PairTableBase(*this, a, b), inputs = NuclearInputs(*this, a, b);
    directory = std::getenv("TABLES3DDIR");
    if (LoadBinary(a - 1, b - 1, base + ".lit", inputs)) return true;
    if (!LoadASCII(a - 1, b - 1, base + ".dat", inputs)) return false;
    // Written only after the text has been accepted, so the next run finds the binary copy first.
    SaveBinary(a - 1, b - 1, base + ".lit", inputs);
    return true;
}

int TBL::LoadBinary(int i, int j, const std::string& path, const std::string& inputs) {
    CacheRecord record;
    if (!Usable(path, inputs, record)) return 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    double* t = AllocateTable("LoadBinary");
    size_t headerBytes = std::fread(header, 1, kTableHeaderBytes, f);
    size_t got = std::fread(t, 1, kTableBytes, f);
    std::fclose(f);
    std::cerr << "# Found " << Style::Blue << path << " " << Style::Reset << "("
              << 100 * (got / kTableBytes);
    // The header, the table and the length in the stamp must all fit. The checksum is computed
    // only after that, over the header first and the table second, the same order as in
    // SaveBinary.
    const bool whole = headerBytes == size_t(kTableHeaderBytes) && got == size_t(kTableBytes) &&
                       record.bytes == size_t(kTableHeaderBytes + kTableBytes);
    if (!whole || Checksum(t, kTableBytes, Checksum(header, kTableHeaderBytes)) != record.sum) {
        // A short or damaged binary table is never used: it is treated as missing.
        std::cerr << "%) " << (whole ? "damaged (its checksum fails)" : "incomplete") << " (" << got
                  << " of " << kTableBytes << " bytes)" << kCacheNotUsed << std::endl;
        std::free(t);
        return 0;
    }
    std::cerr << "%) OK. " << std::endl;
    // The old table is released only once the new one has passed, so a failed load leaves the pair
    // as it was.
    std::free(table[i][j]);
    table[i][j] = t;
    return 1;
}

int TBL::LoadASCII(int i, int j, const std::string& path, const std::string& inputs) {
    CacheRecord record;
    if (!Usable(path, inputs, record)) return 0;
    std::ifstream in(path, std::ios::binary);
    // Takes just the bytes the stamp covers. The numbers are later parsed from this copy, so the
    // stamp at the end of the file is never taken for table values.
    std::string text(record.bytes, '\0');
    if (!in.read(&text[0], std::streamsize(record.bytes)) ||
        Checksum(text.data(), text.size()) != record.sum) {
        ReportUnused(path, "damaged (its checksum fails)");
        return 0;
    }
    double* t = AllocateTable("LoadASCII");
    std::istringstream data(text);
    // The header is skipped by length, not by words, because it holds a NUL and fill characters.
    data.read(header, kTableHeaderBytes);
    int read = 0;
    while (read < kTableDoubles && data >> t[read]) ++read;
    std::string extra;
    // Too few values or a word after the last one both mean a table of another shape, even when
    // the checksum agrees.
    if (read < kTableDoubles || (data >> extra)) {
        std::cerr << "# Found ... " << path << " incomplete (" << read << " of " << kTableDoubles
                  << " values)" << kCacheNotUsed << std::endl;
        std::free(t);
        return 0;
    }
    std::cerr << "# Found ... " << path << std::endl;
    std::free(table[i][j]);
    table[i][j] = t;
    return 1;
}

void TBL::SaveBinary(int i, int j, const std::string& path, const std::string& inputs) {
    // Has to come before the checksum, which covers the header. The table must already be loaded.
    std::snprintf(header, kTableHeaderBytes, "nE=%2d,n_S=%2d,nV=%1d", N_ENERGY, N_S, N_VALUES);
    const uint64_t sum = Checksum(table[i][j], kTableBytes, Checksum(header, kTableHeaderBytes));
    const std::string stamp = CacheStamp(inputs, kTableHeaderBytes + kTableBytes, sum);
    const bool written = WriteThroughTemporary(path.c_str(), "wb", [&](FILE* f) {
        return std::fwrite(header, 1, kTableHeaderBytes, f) == size_t(kTableHeaderBytes) &&
               std::fwrite(table[i][j], 1, kTableBytes, f) == size_t(kTableBytes) &&
               std::fwrite(stamp.data(), 1, stamp.size(), f) == stamp.size();
    });
    // A binary copy of the text table: without it the text is read again next time (a
    // read-only cache that holds the text is still used).
    if (!written)
        std::cerr << "# " << path << ": the binary copy of the text table cannot be written ("
                  << std::strerror(errno) << "); the text is read instead" << std::endl;
}

int TBL::Generate(int a, int b) {
    char name[64];
    PairTableName(*this, name, sizeof(name), a, b);
    const std::string base = PairTableBase(*this, a, b), inputs = NuclearInputs(*this, a, b);
    std::string plain = std::string(TableDirectory()) + name;
    plain.erase(plain.size() - 4);
    // Stops at the first of the two files that exists, so there is at most one report.
    for (const char* extension : {".lit", ".dat"})
        if (std::ifstream(plain + extension)) {
            ReportOtherVariant(plain + extension, base + ".dat");
            break;
        }
    BeforeComputingTable(base + ".dat");
    std::cerr << "# Generating nuclear stopping table " << name << std::endl;
    std::cerr << "# Z1 = " << Z[a] << ",Z2 = " << Z[b] << ",W1 = " << W[a] << ",W2 = " << W[b]
              << std::endl;
    TC tc;
    tc.Init(Z[a], Z[b], W[a], W[b], N_ENERGY, ScreeningCodeOf(Screening, Z[a], Z[b]));
    // The whole energy grid has to be computed before saving, because the text is written from the
    // complete buffer.
    for (int i = 0; i < N_ENERGY; ++i) tc.ComputeEnergy(i);
    std::cerr << std::endl;
    tc.SAVE_ASCII((base + ".dat").c_str(), N_ENERGY, inputs);
    // The table is read back from the text just written, so this run works with the same
    // six-decimal values as later runs. The binary copy is not made here but by the next Load that
    // reads the text.
    return LoadASCII(a - 1, b - 1, base + ".dat", inputs);
}

namespace {
// Largest index whose grid value is at most x (an exact match stops the search there).
inline int GridIndex(const double* grid, int size, double x) {
    // Keeps grid[lo] ≤ x < grid[hi], with hi = size standing for a point beyond the end. In 10,
    // 20, 40, 80, x = 30 moves hi to 2, then lo to 1, and returns 1. An x below the grid gives 0,
    // one above it the last index.
    int lo = 0, hi = size;
    while (hi - lo != 1) {
        int mid = (lo + hi) / 2;
        if (grid[mid] == x) return mid;
        if (grid[mid] > x) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo;
}
} // namespace

TableLookup TBL::Lookup(int a, int b, double E, double p) const {
    const double* t = table[a - 1][b - 1];
    ZBX_CHECK(t != nullptr); // prepared before the ion loop
    int iE = GridIndex(EnergyGrid, N_ENERGY, E);
    int iS = GridIndex(ImpactGrid, N_S, p);
    // Interpolation needs the next grid point in both directions, so an energy or impact parameter
    // exactly on the last grid value ends the run too.
    if (iE > N_ENERGY - 2 || iS > N_S - 2) {
        Fatal(ExitCode::kBeyondTable,
              "# Error: Maximum energy tabulated reached\n# E= %g eV, p=%g angstroms\n# nE= %d, "
              "np=%d",
              E, p, iE, iS);
    }
    // Below the first grid point the index is 0 and the weight negative, so the values are
    // extrapolated from the first two points.
    double u = (E - EnergyGrid[iE]) / (EnergyGrid[iE + 1] - EnergyGrid[iE]);
    double w = (p - ImpactGrid[iS]) / (ImpactGrid[iS + 1] - ImpactGrid[iS]);
    // The four corners of the cell: the next impact parameter lies 7 values on, the next energy 30
    // · 7 = 210.
    const double* f00 = t + (iE * N_S + iS) * N_VALUES;
    const double* f01 = f00 + N_VALUES;
    const double* f10 = f00 + N_S * N_VALUES;
    const double* f11 = f10 + N_VALUES;
    double v[5];
    for (int k = 0; k < 5; ++k) {
        // Interpolates in energy first, then in impact parameter. Corners f00 = 0, f10 = 10, f01 =
        // 4, f11 = 14 with u = 0.5 and w = 0.25 give A = 5, B = 9 and 6.
        double A = f00[k] + u * (f10[k] - f00[k]);
        double B = f01[k] + u * (f11[k] - f01[k]);
        v[k] = A + w * (B - A);
    }
    TableLookup out;
    // Interpolated values can leave the physical range, so they are clamped: x1 may only move the
    // scattering point back, E1 stays between 0 and E, and a negative E2 would break the square
    // root in CollideWithPartner.
    out.x1 = std::min(v[0], 0.0);
    out.x2 = v[1];
    out.cosPhi = v[2];
    out.E1 = std::min(E, std::max(v[3], 0.0));
    out.E2 = std::max(v[4], 0.0);
    out.lossA = out.lossB = 0.0;
    return out;
}

void TBL::Release() {
    for (auto& row : table)
        for (double*& t : row) {
            std::free(t);
            // Cleared so that a second call does not free the block again and Prepare loads the
            // pair anew.
            t = nullptr;
        }
}
