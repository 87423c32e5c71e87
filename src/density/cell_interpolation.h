// EDT::Interpolate for many located points at once (the path loss's 30 per segment).
#pragma once

#include "density/edt3d.h"

// GCC cannot tell that a caller's array is filled only as far as count is, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#define ZBX_READS_COUNT __attribute__((access(read_only, 2, 3)))
#else
#define ZBX_READS_COUNT
#endif

// out[n] = table.Interpolate(cells[n]) for n < count (only those cells are read).
ZBX_READS_COUNT void InterpolateCells(const EDT& table, const EDT::Cell* cells, int count,
                                      double* out);

// The versions behind InterpolateCells, for the tests: the portable one and the AVX-512 one
// (null where the build has none; the same numbers).
using InterpolateCellsKernel = void (*)(const EDT& table, const EDT::Cell* cells, int count,
                                        double* out);
void InterpolateCellsPortable(const EDT& table, const EDT::Cell* cells, int count, double* out);
extern const InterpolateCellsKernel kInterpolateCellsAvx512;
