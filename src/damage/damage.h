// The 3-D defect map: fed by the energy the collisions of each ion deposit (Kinchin–Pease
// displacements reduced by recombination), saturating at the amorphization density, carried
// from block to block, and read back as the local amorphous fraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "damage/cell_list.h"
#include "damage/fold_log.h"
#include "stats/varhst.h"
#include "support/vector.h"

class Damage {
public:
    double Alpha = 0.0; // β / AmorphizationDensity, Å³ per defect
    double Beta = 0.0;  // KinchinPeaseConstant/(2·DisplacementEnergy)·RecombinationFactor/area
    VarHist3D Accumulated{0.0f};         // defect density n, defects/Å³
    VarHist3D Survival{1.0f};            // this ion: factor on each cell's earlier density
    VarHist3D Defects{0.0f};             // this ion: density each cell gains
    double ImplantationArea = 0.0;       // Å²
    double WindowY = 0.0, WindowZ = 0.0; // Å
    double SeenMinY = 21, SeenMaxY = 0, SeenMinZ = 21, SeenMaxZ = 0; // lateral bins deposited
    double CutOffEnergy = 0.0;                                       // eV/Å³
    double DisplacementEnergy = 0.0;                                 // eV
    double RecombinationFactor = 0.06;
    double KinchinPeaseConstant = 0.8;
    double AmorphizationDensity = 0.0049968; // defects/Å³
    int LevelOfSimulation = 0;
    int IonCounter = 0; // EndIon calls since the run started
    // Where the folds say what they changed, for an exchange that sends only that (its own);
    // null: not said.
    FoldLog* Log = nullptr;
    // The depth rows in which the ion's grids may differ from their reset values (deposits,
    // cells received), or every row when IonRowsAll: EndIon looks only there. Marking a row
    // that is left as reset costs a scan, never a result.
    bool IonRows[kVarBins] = {};
    bool IonRowsAll = true;
    // The master fills the ion's grids from messages alone, each cell through MarkIonCell: with
    // a list attached (its exchange's, while it serves), the cells that may differ from their
    // reset values are listed there, and EndIon and ResetIonGrids visit those alone. The same
    // bits as the marked rows' every cell: a cell at its reset values leaves the map's as it is
    // (c·1 + 0 = c), except a −0 from a previous damage file (SignedZeros: the rows then).
    // Null: the rows.
    CellList* Listed = nullptr;
    bool SignedZeros = false;

    // Start of a simulation block. With a previous damage file, the accumulated grid is read
    // from it (exit 300 when it cannot be opened or its grid cannot be recovered).
    void BeginBlock(double dose, double area, int level, double recombination, double kinchinPease,
                    double amorphization, double cutOff, double displacement, double winA,
                    double winB, int block, const char* previousFile);
    // Back to an undamaged target (a block that must not see the damage of the blocks before
    // it): the accumulated map empty at its first range, every row marked as changed.
    void Restart();
    // The largest amorphous fraction of any cell of the accumulated map (1: amorphous).
    double HighestFraction() const;
    // Energy E (eV, already weighted) left at a wafer-frame position: kind 'B' when a recoil is
    // created, 'I' when the energy stays in the lattice.
    void Deposit(const Vector& position, double E, char kind, double weight);
    // Cell i of the ion's grids was set (see Listed).
    void MarkIonCell(int i);
    // Folds the ion's grids into the accumulated one over the lateral images of the entry
    // point, resets them, and writes the damage file into `folder` every 100 ions (never
    // when null: a slave that keeps its own copy of the map).
    void EndIon(double launchY, double launchZ, const char* folder);
    // The depth rows the ion changed (a cell's bits other than survival 1 and no defects), from
    // its listed cells or by scanning the rows it may have reached; each is marked folded now
    // in the log.
    void MarkTouchedRows(bool listed, bool* touched);
    // The ion's grids back to their reset values (1 and 0) in the rows it may have changed, and
    // no row marked.
    void ResetIonGrids();
    // The ion's grids (at their reset values) binned as the accumulated one: for an ion that
    // must not depend on the ions simulated before it in the same process.
    void StartIon();
    // n / AmorphizationDensity at a position; false above the surface.
    bool AmorphousFraction(const Vector& position, double& fraction);
    // FOLDER/Target.damage3D.bin (and .dat with `text`). Exit 301 when not writable.
    void Write(const char* folder, bool text) const;
    // Reads a text damage file into the accumulated grid (exit 300 when it is not a whole
    // one: see ReadDamageText).
    void ReadPrevious(const char* name);
};

// Reads a text damage file, as Write(true) makes it: 44100 lines "x y z density percent" in
// grid order (lines starting with "#" and empty lines skipped), into `grid`'s cells and range.
// False, with the reason, for anything else: a missing file, a directory, a line that is not
// five numbers, too few or too many cells, a grid that cannot be recovered.
bool ReadDamageText(const char* name, VarHist3D& grid, std::string& why);
