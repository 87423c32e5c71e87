// Three-dimensional electron density of one crystal cell on a regular grid, evaluated anywhere
// by periodic trilinear interpolation. Read from EDTDIR (binary ".lit" first, then text), or
// created by superposing isolated-atom densities (IADS) and cached in binary form.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "density/edt1d.h"
#include "support/directories.h"
#include "support/vector.h"

struct EDT {
    double Side[3] = {0.0, 0.0, 0.0}; // box edges Lx, Ly, Lz, Å ("LADO (A)")
    int Points[3] = {0, 0, 0};        // grid points per edge ("N_POINTS")
    double* Data = nullptr;           // electrons/Å³, point (i,j,k) at i·Ny·Nz + j·Nz + k
    int Bytes = 0;                    // size of Data in bytes
    int StrideX = 0, StrideY = 0;     // Ny·Nz and Nz
    double InverseSide[3] = {0.0, 0.0, 0.0}; // 1/L per axis, for the wrap of DensityAt

    // Sets the geometry and allocates Data (exit 302 when memory is short).
    void Allocate(double Lx, double Ly, double Lz, int Nx, int Ny, int Nz);
    // Returns Data to the system (Data is then null).
    void Release();
    // A table read back from its file knows its edges to the 6 decimals of the file's header:
    // the edges of the cell it was computed for (within that rounding) are taken exactly, so a
    // run that reads the table follows the run that computed it to the bit.
    void TakeExactSides(const Vector& cell);
    const double* Corner(int i, int j, int k) const { return Data + i * StrideX + j * StrideY + k; }
    void Set(int i, int j, int k, double value) { Data[i * StrideX + j * StrideY + k] = value; }
    // Electron density (electrons/Å³, at least 1e-10) at a point of the environment frame.
    double DensityAt(double x, double y, double z) const;
    // DensityAt in two halves, so that a caller with many points can locate them all and
    // have their grid cells fetched from memory together before interpolating.
    struct Cell {
        const double* Base; // corner (i, j, k)
        double Fraction[3]; // position within the cell along x, y, z
    };
    Cell Locate(double x, double y, double z) const;
    // Asks for the cache lines of the cell's eight corners (k and k+1 share a line mostly).
    void Prefetch(const Cell& c) const {
        __builtin_prefetch(c.Base);
        __builtin_prefetch(c.Base + StrideY);
        __builtin_prefetch(c.Base + StrideX);
        __builtin_prefetch(c.Base + StrideX + StrideY);
    }
    double Interpolate(const Cell& c) const;
    // Reads the table `name` from EDTDIR, binary (".lit") first, then text: 0 when read, 1
    // when no usable file was found (the caller creates it). A file is used when its stamp
    // records `inputs` and its checksum holds, or, for a table the user names (`userTable`),
    // when it has no stamp (a table of the user's own; the binary copy of a text one records
    // the text's checksum). Every other file is reported and left alone; a text table must
    // hold a number for every point of its grid. With `convert`, a text table read gets its
    // binary copy.
    int ReadTable3D(const char* name, int convert, const std::string& inputs,
                    bool userTable = false);
    // Writes path + ".lit" (under a temporary name, then renamed), stamped with `inputs`.
    // A computed table: a failed write ends the run (301). A binary `copy` of a text table: a
    // failed write is said, and false returned (the text is read again next time).
    bool SaveBinTable3D(const char* path, const std::string& inputs, bool copy = false) const;
};

// Grid index and fraction along one axis, with the periodic wrap of the box, from the shifted
// coordinate e = x + L/2, q = e/L and whole = trunc(q). Both wraps are computed and one is
// chosen, so that a loop over many coordinates vectorizes.
inline int EdtAxisCell(double e, double q, double whole, double L, double inverseL, int N,
                       double& fraction) {
    // A negative multiple of L gives L, not 0.
    const double above = L * (q - whole), below = L - L * (-q + whole);
    const double w = e >= 0.0 ? above : below;
    const double u = (w - L / 2.0) * N * inverseL;
    int i = static_cast<int>(u + N / 2);
    i = i < 0 ? 0 : i;
    i = i > N - 2 ? N - 2 : i;
    fraction = u - (i - N * 0.5);
    return i;
}
inline int EdtAxisIndex(double x, double L, double inverseL, int N, double& fraction) {
    const double e = x + L / 2.0, q = e * inverseL;
    return EdtAxisCell(e, q, std::trunc(q), L, inverseL, N, fraction);
}
// EdtAxisIndex for count coordinates at once, bit for bit, as one vectorizable loop: the whole
// number of box lengths comes from a conversion to int, so every |x| must stay below
// kBatchLocateLimit.
constexpr double kBatchLocateLimit = 1e8; // Å
void EdtAxisIndices(const double* x, int count, double L, double inverseL, int N, int* index,
                    double* fraction);

inline EDT::Cell EDT::Locate(double x, double y, double z) const {
    Cell c;
    const int i = EdtAxisIndex(x, Side[0], InverseSide[0], Points[0], c.Fraction[0]);
    const int j = EdtAxisIndex(y, Side[1], InverseSide[1], Points[1], c.Fraction[1]);
    const int k = EdtAxisIndex(z, Side[2], InverseSide[2], Points[2], c.Fraction[2]);
    c.Base = Corner(i, j, k);
    return c;
}

constexpr double kDensityFloor = 1e-10; // electrons/Å³: the least density returned

inline double EDT::Interpolate(const Cell& c) const {
    const double* base = c.Base;
    const double fx = c.Fraction[0], fy = c.Fraction[1], fz = c.Fraction[2];
    double g[2][2][2];
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            for (int r = 0; r < 2; ++r) g[p][q][r] = base[p * StrideX + q * StrideY + r];
    // Smallest corner as a tree (short dependency chains: minsd); for densities, which are
    // never NaN, the same as taking the corners one after the other.
    auto larger = [](double a, double b) { return a > b ? a : b; };
    auto smaller = [](double a, double b) { return a < b ? a : b; };
    const double low =
        smaller(smaller(smaller(g[0][0][0], g[0][0][1]), smaller(g[0][1][0], g[0][1][1])),
                smaller(smaller(g[1][0][0], g[1][0][1]), smaller(g[1][1][0], g[1][1][1])));
    // Empty corners take the largest corner value, so that a zero-padded table never pulls
    // the interpolation towards 0.
    if (low <= kDensityFloor) {
        const double peak =
            larger(larger(larger(larger(g[0][0][0], g[0][0][1]), larger(g[0][1][0], g[0][1][1])),
                          larger(larger(g[1][0][0], g[1][0][1]), larger(g[1][1][0], g[1][1][1]))),
                   0.0);
        for (auto& plane : g)
            for (auto& row : plane)
                for (double& v : row)
                    if (v <= kDensityFloor) v = peak;
    }
    double c00 = g[0][0][0] + (g[1][0][0] - g[0][0][0]) * fx;
    double c10 = g[0][1][0] + (g[1][1][0] - g[0][1][0]) * fx;
    double c0 = c00 + (c10 - c00) * fy;
    double c01 = g[0][0][1] + (g[1][0][1] - g[0][0][1]) * fx;
    double c11 = g[0][1][1] + (g[1][1][1] - g[0][1][1]) * fx;
    double c1 = c01 + (c11 - c01) * fy;
    double result = c0 + (c1 - c0) * fz;
    return result <= 0.0 ? kDensityFloor : result;
}

constexpr int kIadsPoints = 112;     // grid points per edge of a created table
constexpr int kEdtHeaderBytes = 301; // binary header: 300 text bytes and a newline

// One atom of an isolated-atom superposition: its position in the environment frame (Å) and
// the radial densities of what it holds, A with probability Fraction, else B (null for a pure
// site, Fraction exactly 1).
struct DensitySource {
    Vector R;
    const EDT1D* A;
    const EDT1D* B;
    double Fraction;
};

// Creates `table` over the cell (edges in Å) by superposing the sources, and saves it as
// path + ".lit", stamped with `inputs`.
void CreateIADS(EDT& table, const Vector& cell, const std::vector<DensitySource>& sources,
                const char* path, const std::string& inputs);

// The name (under EDTDIR, without ".lit") of the density table `name` computed from `inputs`:
// `name` itself, or its variant when the files of that name hold a table of other inputs.
std::string DensityTableName(const char* name, const std::string& inputs);
