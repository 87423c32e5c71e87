// Auto-ranging histograms of densities (amount per unit length): a 1-D profile of 100 bins and
// the 3-D grid of 100 depth bins × 21 × 21 lateral bins of the damage model. Rebinning to a
// longer range conserves the integral of every depth column.
#pragma once

constexpr int kVarBins = 100;
constexpr int kLateralBins = 21;
constexpr int kLateralCells = kLateralBins * kLateralBins;
constexpr int kVarCells = kVarBins * kLateralCells; // 44100

struct VarHist1D {
    float Bins[kVarBins] = {};
    float Lower = 0.0f;  // lower end of the range
    float Upper = 0.0f;  // upper end
    float nAncho = 0.0f; // bin width

    void Set(float lower, float upper) {
        Lower = lower;
        Upper = upper;
        nAncho = (upper - lower) / kVarBins;
    }
    // Stretches the range to [a, b] conserving the integral; 1 if it rebinned, 0 when the
    // new width would not be larger.
    int Rebin(float a, float b);
};

struct VarHist3D {
    float Cells[kVarCells]; // [depth i][y j][z k] at i·441 + j·21 + k
    float Lower = 0.0f;     // depth lower end, Å
    float Upper = 1000.0f;  // depth upper end, Å
    float nAncho = 10.0f;   // depth bin width, Å
    float HalfY = 10.0f;    // lateral half-extent along y
    float HalfZ = 10.0f;
    float WidthY = 20.0f / 21.0f; // lateral bin widths
    float WidthZ = 20.0f / 21.0f;

    explicit VarHist3D(float value = 0.0f) { Fill(value); }
    void Fill(float value);
    float& At(int i, int j, int k) { return Cells[i * kLateralCells + j * kLateralBins + k]; }
    float At(int i, int j, int k) const { return Cells[i * kLateralCells + j * kLateralBins + k]; }
    // Cell of a wafer-frame position: i = -1 above the surface; a position deeper than the
    // range widens it first. Lateral indices are clamped to 0..20.
    void Bin(double depth, double y, double z, int& i, int& j, int& k);
    // Stretches the depth range to [a, b] (also when the width stays the same); 1 if done.
    int Rebin(float a, float b);
};

// Redistributes, in each of `columns` columns, n old bins of width wOld into n new bins of width
// wNew from the same lower end, conserving the integral; new bins past the old range get 0.
// Both arrays hold bin i of column c at i·columns + c.
void RebinColumns(const float* old, int n, float wOld, float* out, float wNew, int columns);
