// EDT::Interpolate for many located points at once (the path loss's 30 per segment).
#pragma once

#include "density/edt3d.h"

// out[n] = table.Interpolate(cells[n]) for n < count, bit for bit.
void InterpolateCells(const EDT& table, const EDT::Cell* cells, int count, double* out);

// The versions behind InterpolateCells, for the tests: for every processor, and with AVX-512
// (eight points at a time; only where the processor has it).
void InterpolateCellsPortable(const EDT& table, const EDT::Cell* cells, int count, double* out);
bool InterpolateCellsWideAvailable();
void InterpolateCellsWide(const EDT& table, const EDT::Cell* cells, int count, double* out);
