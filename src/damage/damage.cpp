#include "damage/damage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/atomic_file.h"
#include "support/fatal.h"

void Damage::BeginBlock(double dose, double area, int level, double recombination,
                        double kinchinPease, double amorphization, double cutOff,
                        double displacement, double winA, double winB, int block,
                        const char* previousFile) {
    (void)dose;
    ImplantationArea = area;
    LevelOfSimulation = level;
    RecombinationFactor = recombination;
    KinchinPeaseConstant = kinchinPease;
    AmorphizationDensity = amorphization;
    CutOffEnergy = cutOff;
    DisplacementEnergy = displacement;
    const double w = std::sqrt(area);
    WindowY = std::max(winA, w);
    WindowZ = std::max(winB, w);
    for (VarHist3D* grid : {&Accumulated, &Survival, &Defects}) {
        grid->HalfY = grid->HalfZ = float(10.0 * w);
        grid->WidthY = grid->WidthZ = float(w);
    }
    Beta = kinchinPease / (2.0 * displacement) * recombination / area;
    Alpha = Beta / amorphization;
    if (block == 0) {
        Survival.Fill(1.0f);
        Defects.Fill(0.0f);
    }
    if (previousFile[0] != '\0') {
        std::string name = previousFile;
        if (name.back() == ' ') name.pop_back(); // the text reader's blank
        ReadPrevious(name.c_str());
    }
}

bool ReadDamageText(const char* name, VarHist3D& grid, std::string& why) {
    struct stat info;
    if (stat(name, &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return false;
    }
    std::ifstream in(name);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    // Cells come in grid order, one line of five numbers each ("x y z density percent"); lines
    // starting with "#" and empty lines are skipped. The geometry comes from the last cell:
    // its x, y, z (nm) are the starts of cell (i, j, k) as the text form writes them.
    std::string line;
    long cells = 0, number = 0;
    double lastX = 0, lastY = 0, lastZ = 0;
    while (std::getline(in, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        double v[5];
        std::string extra;
        bool ok = true;
        for (double& x : v) ok = ok && (words >> x) && std::isfinite(x);
        if (!ok || (words >> extra)) {
            why = "line " + std::to_string(number) + " is not five numbers (x y z density percent)";
            return false;
        }
        if (cells == kVarCells) {
            why = "more than " + std::to_string(kVarCells) + " cells";
            return false;
        }
        grid.Cells[cells++] = float(v[3]);
        lastX = v[0];
        lastY = v[1];
        lastZ = v[2];
    }
    if (in.bad()) {
        why = "it cannot be read";
        return false;
    }
    if (cells != kVarCells) {
        why = std::to_string(cells) + " cells of " + std::to_string(kVarCells) +
              " (a damage map written with ASCII On holds them all)";
        return false;
    }
    const long last = kVarCells - 1;
    const int i = int(last / kLateralCells), j = int(last / kLateralBins % kLateralBins),
              k = int(last % kLateralBins);
    const double width = lastX * 10.0 / i;     // Å
    const double wy = lastY * 10.0 / (j - 10); // Å
    const double wz = lastZ * 10.0 / (k - 10);
    if (!(width > 0.0) || !(wy > 0.0) || !(wz > 0.0)) {
        why = "its grid cannot be recovered from its last cell";
        return false;
    }
    grid.Lower = 0.0f;
    grid.nAncho = float(width);
    grid.Upper = float(width * kVarBins);
    grid.WidthY = float(wy);
    grid.WidthZ = float(wz);
    grid.HalfY = float(10.0 * wy);
    grid.HalfZ = float(10.0 * wz);
    return true;
}

void Damage::ReadPrevious(const char* name) {
    std::cerr << "# Reading (" << name << ")" << std::endl;
    std::string why;
    if (!ReadDamageText(name, Accumulated, why))
        Fatal(ExitCode::kCannotOpen, "# Error: PreviousDamageFile[ %s: %s", name, why.c_str());
    SignedZeros = std::any_of(Accumulated.Cells, Accumulated.Cells + kVarCells,
                              [](float c) { return c == 0.0f && std::signbit(c); });
}

void Damage::MarkIonCell(int i) {
    IonRows[i / kLateralCells] = true;
    if (Listed) Listed->Add(i);
}

void Damage::Deposit(const Vector& position, double E, char kind, double weight) {
    int i, j, k, i2, j2, k2;
    const float widths[2] = {Survival.nAncho, Defects.nAncho};
    Survival.Bin(position.x, position.y, position.z, i, j, k);
    Defects.Bin(position.x, position.y, position.z, i2, j2, k2);
    if (i < 0) return; // above the surface
    if (Survival.nAncho != widths[0] || Defects.nAncho != widths[1]) IonRowsAll = true; // moved
    IonRows[i] = true;
    const double delta = Survival.nAncho;
    double h = E / delta;
    if (LevelOfSimulation == 1) {
        h = std::min(h, ImplantationArea * CutOffEnergy);
    } else if (kind == 'B') {
        h = weight * DisplacementEnergy / delta;
    }
    // n → n + h·β·(1 − n/AmorphizationDensity): growth that saturates at the amorphization
    // density. A single deposit with h·α > 1 would make the factor negative: it is capped.
    const double u = std::max(0.0, 1.0 - h * Alpha);
    float& survival = Survival.At(i, j, k);
    float& defect = Defects.At(i, j, k);
    survival = float(u * survival);
    defect = float(u * defect + h * Beta);
    SeenMinY = std::min(SeenMinY, double(j));
    SeenMaxY = std::max(SeenMaxY, double(j));
    SeenMinZ = std::min(SeenMinZ, double(k));
    SeenMaxZ = std::max(SeenMaxZ, double(k));
}

namespace {
constexpr uint32_t kOneBits = 0x3f800000u; // 1.0f
} // namespace

void Damage::ResetIonGrids() {
    if (Listed && !IonRowsAll) {
        for (int32_t i : Listed->Cells) {
            Survival.Cells[i] = 1.0f;
            Defects.Cells[i] = 0.0f;
        }
    } else {
        for (int n = 0; n < kVarBins; ++n)
            if (IonRowsAll || IonRows[n]) {
                std::fill_n(&Survival.At(n, 0, 0), kLateralCells, 1.0f);
                std::fill_n(&Defects.At(n, 0, 0), kLateralCells, 0.0f);
            }
    }
    if (Listed) Listed->Clear();
    std::fill_n(IonRows, kVarBins, false);
    IonRowsAll = false;
}

void Damage::Restart() {
    const VarHist3D fresh(0.0f);
    Accumulated = fresh;
    if (Log) Log->Restart();
}

double Damage::HighestFraction() const {
    float highest = 0.0f;
    for (float n : Accumulated.Cells) highest = std::max(highest, n);
    return AmorphizationDensity > 0.0 ? highest / AmorphizationDensity : 0.0;
}

void Damage::StartIon() {
    for (VarHist3D* grid : {&Survival, &Defects}) {
        grid->Lower = Accumulated.Lower;
        grid->Upper = Accumulated.Upper;
        grid->nAncho = Accumulated.nAncho;
    }
}

void Damage::MarkTouchedRows(bool listed, bool* touched) {
    if (listed) {
        std::fill_n(touched, kVarBins, false);
        for (int32_t i : Listed->Cells) {
            uint32_t s, d;
            std::memcpy(&s, &Survival.Cells[i], 4);
            std::memcpy(&d, &Defects.Cells[i], 4);
            if ((s != kOneBits) | (d != 0u)) touched[i / kLateralCells] = true;
        }
        if (Log)
            for (int n = 0; n < kVarBins; ++n)
                if (touched[n]) Log->RowFolded[n] = Log->Folds;
        return;
    }
    for (int n = 0; n < kVarBins; ++n) {
        touched[n] = false;
        if (!IonRowsAll && !IonRows[n]) continue; // as reset: nothing was put there
        const float* survival = &Survival.At(n, 0, 0);
        const float* defects = &Defects.At(n, 0, 0);
        bool any = false;
        for (int c = 0; c < kLateralCells; ++c) {
            uint32_t s, d;
            std::memcpy(&s, &survival[c], 4);
            std::memcpy(&d, &defects[c], 4);
            any |= (s != kOneBits) | (d != 0u);
        }
        touched[n] = any;
        if (any && Log) Log->RowFolded[n] = Log->Folds;
    }
}

void Damage::EndIon(double launchY, double launchZ, const char* folder) {
    // Widening only; at the same range the rebinning would be an exact identity, so it is
    // skipped (it would cost 44100 cell moves per ion).
    if (Log) ++Log->Folds;
    const bool rebinned = (Survival.Upper != Accumulated.Upper || Accumulated.Lower != 0.0f) &&
                          Accumulated.Rebin(0.0f, Survival.Upper);
    if (rebinned && Log) Log->AllRows();
    // An ion binned more finely than the map (the map was widened by another ion, or by a
    // probe deeper than its range) is brought to the map's bins first, cell for cell being
    // depth for depth: the defects as they are, the survival through its loss 1 - s (both
    // conserving their depth integral; no loss past the ion's range).
    if (Survival.nAncho < Accumulated.nAncho) {
        for (float& s : Survival.Cells) s = 1.0f - s;
        for (VarHist3D* grid : {&Survival, &Defects}) grid->Rebin(0.0f, Accumulated.Upper);
        for (float& s : Survival.Cells) s = 1.0f - s;
        IonRowsAll = true;
    }
    // A depth row that the ion left as reset (every cell's bits those of survival 1 and of no
    // defects) leaves every cell of the map as it is (c·1 + 0 = c for its cells, which are never
    // negative), and needs no reset after: such rows, most of them, are skipped.
    const bool listed = Listed && !IonRowsAll && !SignedZeros;
    std::vector<int32_t>* folded = Log ? Log->Record(listed, rebinned) : nullptr;
    bool touched[kVarBins];
    MarkTouchedRows(listed, touched);
    for (int a = -10; a < 10; ++a) {
        const double ry = -double(Survival.HalfY) + (a + 10) * double(Survival.WidthY);
        if (!(-WindowY / 2 - launchY <= ry && ry <= WindowY / 2 - launchY)) continue;
        for (int b = -10; b < 10; ++b) {
            const double rz = -double(Survival.HalfZ) + (b + 10) * double(Survival.WidthZ);
            if (!(-WindowZ / 2 - launchZ <= rz && rz <= WindowZ / 2 - launchZ)) continue;
            // The lateral cells whose shifted partner lies in the part of the grid this ion
            // reached; each cell still takes the shifts in the same order, and the innermost
            // loop runs along contiguous memory.
            const int k0 = std::max(0, int(std::ceil(SeenMinY - a)));
            const int k1 = std::min(kLateralBins - 1, int(std::floor(SeenMaxY - a)));
            const int l0 = std::max(0, int(std::ceil(SeenMinZ - b)));
            const int l1 = std::min(kLateralBins - 1, int(std::floor(SeenMaxZ - b)));
            if (k0 > k1 || l0 > l1) continue;
            if (listed) {
                // Cell (n, k, l) takes the ion's cell (n, a + k, b + l): the listed ones.
                for (int32_t i : Listed->Cells) {
                    const int n = i / kLateralCells;
                    const int k = i / kLateralBins % kLateralBins - a, l = i % kLateralBins - b;
                    if (!touched[n] || k < k0 || k > k1 || l < l0 || l > l1) continue;
                    const int c = n * kLateralCells + k * kLateralBins + l;
                    Accumulated.Cells[c] =
                        Accumulated.Cells[c] * Survival.Cells[i] + Defects.Cells[i];
                    if (folded) folded->push_back(c);
                }
                continue;
            }
            for (int n = 0; n < kVarBins; ++n)
                for (int k = k0; k <= k1 && touched[n]; ++k) {
                    float* cell = &Accumulated.At(n, k, l0);
                    const float* survival = &Survival.At(n, a + k, b + l0);
                    const float* defects = &Defects.At(n, a + k, b + l0);
                    for (int l = 0; l <= l1 - l0; ++l) cell[l] = cell[l] * survival[l] + defects[l];
                }
        }
    }
    ResetIonGrids();
    if (folder && IonCounter != 0 && IonCounter % 100 == 0) Write(folder, false);
    ++IonCounter;
}

bool Damage::AmorphousFraction(const Vector& position, double& fraction) {
    int i, j, k;
    Accumulated.Bin(position.x, position.y, position.z, i, j, k);
    if (i < 0) return false;
    fraction = Accumulated.At(i, j, k) / AmorphizationDensity;
    return true;
}

namespace {
// Damage files go through a temporary name too: slaves and viewers read them during a run.
template <class Writer>
void WriteFile(const char* path, const char* mode, Writer write) {
    const bool written = WriteThroughTemporary(path, mode, [&](FILE* f) {
        write(f);
        return true; // the stream's error flag tells
    });
    if (!written)
        Fatal(ExitCode::kCannotWrite, "# I can't write in %s (%s)", path, std::strerror(errno));
}
} // namespace

void Damage::Write(const char* folder, bool text) const {
    char path[600];
    std::snprintf(path, sizeof(path), "%s/Target.damage3D.bin", folder);
    const double percent = 100.0 / AmorphizationDensity;
    WriteFile(path, "wb", [&](FILE* f) {
        const int32_t cells[3] = {kVarBins, kLateralBins, kLateralBins};
        const double range[6] = {0.0,
                                 Accumulated.nAncho * 100.0,
                                 Accumulated.WidthY * -10.0,
                                 Accumulated.WidthY * 10.0,
                                 Accumulated.WidthZ * -10.0,
                                 Accumulated.WidthZ * 10.0};
        std::fwrite(cells, sizeof(int32_t), 3, f);
        std::fwrite(range, sizeof(double), 6, f);
        // One write of the cells: the master writes this file every 100 ions, and a call per
        // cell took about a sixth of its processor time.
        std::vector<double> values(Accumulated.Cells, Accumulated.Cells + kVarCells);
        for (double& value : values) value *= percent;
        std::fwrite(values.data(), sizeof(double), values.size(), f);
    });
    if (!text) return;
    std::snprintf(path, sizeof(path), "%s/Target.damage3D.dat", folder);
    WriteFile(path, "w", [&](FILE* f) {
        std::fprintf(f, "# 3D damage file %d x %d x %d boxes\n", kVarBins, kLateralBins,
                     kLateralBins);
        std::fprintf(f,
                     "#   X (nm)      Y(nm)      Z(nm) Defects_density (A^-3) %%Amorphization\n");
        for (int i = 0; i < kVarBins; ++i)
            for (int j = 0; j < kLateralBins; ++j) {
                for (int k = 0; k < kLateralBins; ++k) {
                    // The density keeps six significant digits, so that the file can be read
                    // back as a previous damage file.
                    double density = Accumulated.At(i, j, k);
                    std::fprintf(f, "%10.2lf %10.2lf %10.2lf %12.5le %18.2lf\n",
                                 i * Accumulated.nAncho / 10.0,
                                 (j - 10) * Accumulated.WidthY / 10.0,
                                 (k - 10) * Accumulated.WidthZ / 10.0, density, density * percent);
                }
                std::fprintf(f, "\n");
            }
    });
}
