// Three-dimensional electron density of one crystal cell on a regular grid, evaluated anywhere
// by periodic trilinear interpolation. Read from EDTDIR (binary ".lit" first, then text), or
// created by superposing isolated-atom densities (IADS) and cached in binary form.
#pragma once

#include <cstddef>

#include "density/edt1d.h"

class Crystal;

struct EDT {
    double Side[3] = {0.0, 0.0, 0.0}; // box edges Lx, Ly, Lz, Å ("LADO (A)")
    int Points[3] = {0, 0, 0};        // grid points per edge ("N_POINTS")
    double* Data = nullptr;           // electrons/Å³, point (i,j,k) at i·Ny·Nz + j·Nz + k
    int Bytes = 0;                    // size of Data in bytes
    int StrideX = 0, StrideY = 0;     // Ny·Nz and Nz
    double InverseSide[3] = {0.0, 0.0, 0.0}; // 1/L per axis, for the wrap of DensityAt

    // Sets the geometry and allocates Data (not cleared; exit 302 when memory is short).
    void Allocate(double Lx, double Ly, double Lz, int Nx, int Ny, int Nz);
    void Set(int i, int j, int k, double value) { Data[i * StrideX + j * StrideY + k] = value; }
    // Electron density (electrons/Å³, at least 1e-10) at a point of the environment frame.
    double DensityAt(double x, double y, double z) const;
    // DensityAt in two halves, so that a caller with many points can locate them all and
    // have their grid cells fetched from memory together before interpolating.
    struct Cell {
        const double* Base;  // corner (i, j, k)
        double Fraction[3];  // position within the cell along x, y, z
    };
    Cell Locate(double x, double y, double z) const;
    void Prefetch(const Cell& c) const;
    double Interpolate(const Cell& c) const;
    // 0 when the table was read, 1 when no usable file was found (the caller creates it).
    int ReadTable3D(const char* name, int convert);
    // Writes path + ".lit" (under a temporary name, then renamed).
    void SaveBinTable3D(const char* path) const;
};

constexpr int kIadsPoints = 112;     // grid points per edge of a created table
constexpr int kEdtHeaderBytes = 301; // binary header: 300 text bytes and a newline

// Creates the crystal's Density3D from the radial slots and saves it under EDTDIR.
void CreateIADS(Crystal& crystal, const char* name, const EDT1D* slots);

// EDTDIR, or "./" when unset: glued to table names without a separator.
const char* DensityDirectory();
