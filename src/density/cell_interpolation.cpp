/*
 * Evaluates a batch of located points through one kernel, picked once when the program starts: the
 * AVX-512 one where PickKernel takes it, else the loop over EDT::Interpolate.
 */
#include "density/cell_interpolation.h"

#include "support/dispatch.h"

void InterpolateCellsPortable(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    for (int n = 0; n < count; ++n) out[n] = table.Interpolate(cells[n]);
}

namespace {
const InterpolateCellsKernel kCells = PickKernel<InterpolateCellsKernel>(
    InterpolateCellsPortable, kInterpolateCellsAvx512, InstructionSet::Avx512);
} // namespace

void InterpolateCells(const EDT& table, const EDT::Cell* cells, int count, double* out) {
    kCells(table, cells, count, out);
}
