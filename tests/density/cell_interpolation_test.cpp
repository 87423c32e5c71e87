#include "density/cell_interpolation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "support/dispatch.h"

namespace {
// A 6 × 5 × 7 table of varying densities with an empty region (zeros), and cells located at
// random points, some of which touch the empty region.
struct Grid {
    EDT table;
    std::vector<EDT::Cell> cells;
    Grid(int count, unsigned seed) {
        table.Allocate(3.0, 2.5, 3.5, 6, 5, 7);
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 7; ++k)
                    table.Set(i, j, k, i == 4 && j >= 3 ? 0.0 : 0.01 + uniform(random));
        for (int n = 0; n < count; ++n)
            cells.push_back(table.Locate(3.0 * uniform(random) - 1.5, 2.5 * uniform(random) - 1.25,
                                         3.5 * uniform(random) - 1.75));
    }
    ~Grid() { table.Release(); }
};
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
} // namespace

// Each point is EDT::Interpolate's value, whichever version runs, for any number of points
// (whole groups of eight and those left over), groups with empty corners included.
TEST(InterpolateCells, GivesEachCellsInterpolationBitForBit) {
    int touchingEmpty = 0;
    for (int count : {0, 1, 7, 8, 9, 16, 30, 31, 64}) {
        Grid grid(count, 7 + count);
        std::vector<double> expected(count);
        for (int n = 0; n < count; ++n) {
            expected[n] = grid.table.Interpolate(grid.cells[n]);
            const double* b = grid.cells[n].Base;
            touchingEmpty += b[0] == 0.0 || b[1] == 0.0 || b[grid.table.StrideX] == 0.0 ||
                             b[grid.table.StrideX + grid.table.StrideY + 1] == 0.0;
        }
        std::vector<double> got(count, -1.0), wide(count, -1.0);
        InterpolateCells(grid.table, grid.cells.data(), count, got.data());
        EXPECT_TRUE(SameBits(expected, got)) << count;
        if (kInterpolateCellsAvx512 && ProcessorHas(InstructionSet::Avx512)) {
            kInterpolateCellsAvx512(grid.table, grid.cells.data(), count, wide.data());
            EXPECT_TRUE(SameBits(expected, wide)) << count;
        }
    }
    EXPECT_GT(touchingEmpty, 3);
}
