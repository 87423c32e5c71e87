#include "interaction/table3d.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "interaction/scattering.h"
#include "interaction/ssf.h"
#include "structure/atom.h"
#include "support/atomic_file.h"
#include "support/fatal.h"

namespace {
const char kBlue[] = "\x1b[34m";
const char kReset[] = "\x1b[0m";

std::string TablePath(TBL& tbl, const char* name, const char* extension) {
    tbl.directory = std::getenv("TABLES3DDIR");
    std::string path = std::string(tbl.directory ? tbl.directory : "./") + name;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) path = path.substr(0, dot + 1) + extension;
    return path;
}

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
} // namespace

TBL::TBL() {
    std::memset(header, '%', kTableHeaderBytes);
    header[kTableHeaderBytes] = '\0';
}

void PairTableName(char* name, size_t size, int a, int b) {
    int Za = Atoms.GoTo(a)->Data.Z;
    int Zb = Atoms.GoTo(b)->Data.Z;
    std::snprintf(name, size, "%cel%02d%02d.dat", ScreeningLetter(ScreeningCodeOf(Za, Zb)), Za, Zb);
}

void TBL::LoadAll() {
    int n = Atoms.NumberOfElements();
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            char name[64];
            PairTableName(name, sizeof(name), a, b);
            if (LoadBinary(a - 1, b - 1, name)) continue;
            if (LoadASCII(a - 1, b - 1, name)) SaveBinary(a - 1, b - 1, name);
        }
}

int TBL::LoadBinary(int i, int j, const char* name) {
    std::string path = TablePath(*this, name, "lit");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    double* t = AllocateTable("LoadBinary");
    size_t headerBytes = std::fread(header, 1, kTableHeaderBytes, f);
    size_t got = std::fread(t, 1, kTableBytes, f);
    std::fclose(f);
    std::cerr << "# Found " << kBlue << path << " " << kReset << "(" << 100 * (got / kTableBytes);
    if (headerBytes != size_t(kTableHeaderBytes) || got != size_t(kTableBytes)) {
        // A short binary table is never used: it is treated as missing.
        std::cerr << "%) incomplete (" << got << " of " << kTableBytes << " bytes), ignored"
                  << std::endl;
        std::free(t);
        return 0;
    }
    std::cerr << "%) OK. " << std::endl;
    std::free(table[i][j]);
    table[i][j] = t;
    return 1;
}

int TBL::LoadASCII(int i, int j, const char* name) {
    std::string path = TablePath(*this, name, "dat");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        table[i][j] = nullptr;
        return 0;
    }
    double* t = AllocateTable("LoadASCII");
    in.read(header, kTableHeaderBytes);
    int read = 0;
    while (read < kTableDoubles && in >> t[read]) ++read;
    if (read < kTableDoubles) {
        // A truncated text table is not used either: it is computed again on first need.
        std::cerr << "# Found ... " << path << " incomplete (" << read << " of " << kTableDoubles
                  << " values), ignored" << std::endl;
        std::free(t);
        table[i][j] = nullptr;
        return 0;
    }
    std::cerr << "# Found ... " << path << std::endl;
    table[i][j] = t;
    return 1;
}

void TBL::SaveBinary(int i, int j, const char* name) {
    std::string path = TablePath(*this, name, "lit");
    std::snprintf(header, kTableHeaderBytes, "nE=%2d,n_S=%2d,nV=%1d", N_ENERGY, N_S, N_VALUES);
    const bool written = WriteThroughTemporary(path.c_str(), "wb", [&](FILE* f) {
        return std::fwrite(header, 1, kTableHeaderBytes, f) == size_t(kTableHeaderBytes) &&
               std::fwrite(table[i][j], 1, kTableBytes, f) == size_t(kTableBytes);
    });
    if (!written) Fatal(ExitCode::kCannotWrite, "# Error: TBL::SaveBinary");
}

int TBL::Generate(int a, int b) {
    const Atom A = Atoms.GoTo(a)->Data;
    const Atom B = Atoms.GoTo(b)->Data;
    char name[64];
    PairTableName(name, sizeof(name), a, b);
    std::cerr << "# Generating nuclear stopping table " << name << std::endl;
    std::string path = TablePath(*this, name, "dat");
    std::cerr << "# Z1 = " << A.Z << ",Z2 = " << B.Z << ",W1 = " << A.W << ",W2 = " << B.W
              << std::endl;
    TheTC.Init(A.Z, B.Z, A.W, B.W, N_ENERGY);
    for (int i = 0; i < N_ENERGY; ++i) TheTC.ComputeEnergy(i);
    std::cerr << std::endl;
    TheTC.SAVE_ASCII(path.c_str(), N_ENERGY);
    return LoadASCII(a - 1, b - 1, name);
}

namespace {
// Largest index whose grid value is at most x (an exact match stops the search there).
inline int GridIndex(const double* grid, int size, double x) {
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

TableLookup TBL::Lookup(int a, int b, double E, double p) {
    const double* t = table[a - 1][b - 1];
    if (t == nullptr) {
        Generate(a, b);
        t = table[a - 1][b - 1];
        if (t == nullptr)
            Fatal(ExitCode::kCannotOpen, "# Error: TBL::Lookup, no nuclear table for %d %d", a, b);
    }
    int iE = GridIndex(EnergyGrid, N_ENERGY, E);
    int iS = GridIndex(ImpactGrid, N_S, p);
    if (iE > N_ENERGY - 2 || iS > N_S - 2) {
        std::cerr << "# Error: Maximum energy tabulated reached\n";
        std::cerr << "# E= " << E << " eV, p=" << p << " angstroms\n";
        std::cerr << "# nE= " << iE << ", np=" << iS << "\n";
        FatalExit(ExitCode::kBeyondTable);
    }
    double u = (E - EnergyGrid[iE]) / (EnergyGrid[iE + 1] - EnergyGrid[iE]);
    double w = (p - ImpactGrid[iS]) / (ImpactGrid[iS + 1] - ImpactGrid[iS]);
    const double* f00 = t + (iE * N_S + iS) * N_VALUES;
    const double* f01 = f00 + N_VALUES;
    const double* f10 = f00 + N_S * N_VALUES;
    const double* f11 = f10 + N_VALUES;
    double v[5];
    for (int k = 0; k < 5; ++k) {
        double A = f00[k] + u * (f10[k] - f00[k]);
        double B = f01[k] + u * (f11[k] - f01[k]);
        v[k] = A + w * (B - A);
    }
    TableLookup out;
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
            t = nullptr;
        }
}
