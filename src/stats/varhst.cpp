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
    float old[kVarBins];
    for (int column = 0; column < kLateralCells; ++column) {
        for (int i = 0; i < kVarBins; ++i) old[i] = Cells[i * kLateralCells + column];
        RebinColumn(old, kVarBins, nAncho, Cells + column, width, kLateralCells);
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
