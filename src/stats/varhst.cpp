#include "stats/varhst.h"

#include <algorithm>
#include <cmath>

#include "support/fatal.h"

void RebinColumn(const float* old, int n, float wOld, float* out, float wNew, int stride) {
    for (int j = 0; j < n; ++j) out[j * stride] = 0.0f;
    // Old bin i covers [i·wOld, (i+1)·wOld); it overlaps the new bins from floor(i·wOld/wNew).
    for (int i = 0; i < n; ++i) {
        float value = old[i];
        if (value == 0.0f) continue;
        double a = double(i) * wOld, b = a + wOld;
        for (int j = int(a / wNew); j < n && j * double(wNew) < b; ++j) {
            double lo = std::max(a, j * double(wNew)), hi = std::min(b, (j + 1) * double(wNew));
            if (hi > lo) out[j * stride] += float(value * (hi - lo) / wNew);
        }
    }
}

int VarHist1D::Rebin(float a, float b) {
    float width = (b - a) / kVarBins;
    ZBX_CHECK(width > 0); // nAncho>0
    if (!(width > nAncho)) return 0;
    float old[kVarBins];
    std::copy(Bins, Bins + kVarBins, old);
    RebinColumn(old, kVarBins, nAncho, Bins, width, 1);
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
    // Row by row, each row being the contiguous 441 columns of one depth bin: the overlaps of
    // an old bin with the new ones are the same for every column. Every new cell receives its
    // shares in the order of the old bins, as RebinColumn gives them.
    static float old[kVarCells]; // no threads; a rebin must not allocate
    std::copy(Cells, Cells + kVarCells, old);
    std::fill(Cells, Cells + kVarCells, 0.0f);
    for (int i = 0; i < kVarBins; ++i) {
        const float* row = old + i * kLateralCells;
        const double from = double(i) * nAncho, to = from + nAncho;
        for (int j = int(from / width); j < kVarBins && j * double(width) < to; ++j) {
            const double lo = std::max(from, j * double(width));
            const double hi = std::min(to, (j + 1) * double(width));
            if (!(hi > lo)) continue;
            float* out = Cells + j * kLateralCells;
            for (int c = 0; c < kLateralCells; ++c)
                if (row[c] != 0.0f) out[c] += float(row[c] * (hi - lo) / width);
        }
    }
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
