#include "stats/varhst.h"

#include <algorithm>
#include <cmath>

#include "support/fatal.h"

void RebinColumns(const float* old, int n, float wOld, float* out, float wNew, int columns) {
    std::fill(out, out + n * columns, 0.0f);
    // Old bin i covers [i·wOld, (i+1)·wOld); it overlaps the new bins from floor(i·wOld/wNew).
    // The overlaps are the same for every column; each new cell takes its shares in the order
    // of the old bins.
    for (int i = 0; i < n; ++i) {
        const float* row = old + i * columns;
        const double a = double(i) * wOld, b = a + wOld;
        for (int j = int(a / wNew); j < n && j * double(wNew) < b; ++j) {
            const double lo = std::max(a, j * double(wNew)),
                         hi = std::min(b, (j + 1) * double(wNew));
            if (!(hi > lo)) continue;
            float* cells = out + j * columns;
            for (int c = 0; c < columns; ++c)
                if (row[c] != 0.0f) cells[c] += float(row[c] * (hi - lo) / wNew);
        }
    }
}

int VarHist1D::Rebin(float a, float b) {
    float width = (b - a) / kVarBins;
    ZBX_CHECK(width > 0); // nAncho>0
    if (!(width > nAncho)) return 0;
    float old[kVarBins];
    std::copy(Bins, Bins + kVarBins, old);
    RebinColumns(old, kVarBins, nAncho, Bins, width, 1);
    Lower = a;
    Upper = b;
    nAncho = width;
    return 1;
}

void VarHist3D::Fill(float value) {
    std::fill(Cells, Cells + kVarCells, value);
}

int VarHist3D::Rebin(float a, float b) {
    float width = (b - a) / kVarBins;
    ZBX_CHECK(width > 0); // nAncho>0
    if (width < nAncho) return 0;
    static float old[kVarCells]; // no threads; a rebin must not allocate
    std::copy(Cells, Cells + kVarCells, old);
    RebinColumns(old, kVarBins, nAncho, Cells, width, kLateralCells);
    Lower = a;
    Upper = b;
    nAncho = width;
    return 1;
}

void VarHist3D::Bin(double depth, double y, double z, int& i, int& j, int& k) {
    double cell = depth / nAncho;
    i = depth < 0.0 ? -1 : static_cast<int>(std::min(cell, 1e9));
    if (i > kVarBins - 1) {
        Rebin(Lower, nAncho * (i + 1));
        i = kVarBins - 1;
    }
    j = std::clamp(static_cast<int>(y / WidthY + 10.0), 0, kLateralBins - 1);
    k = std::clamp(static_cast<int>(z / WidthZ + 10.0), 0, kLateralBins - 1);
}
