// What the folds of the accumulated damage map changed, for an exchange that sends only that:
// the fold count, the fold at which each depth row last changed (every row at a re-binning or
// a restart), and the cells each recent fold changed, when its cells were listed. Owned by the
// exchange of the master and of a slave; the map writes into it while it is attached.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "stats/varhst.h"

struct FoldLog {
    uint32_t Folds = 0;
    uint32_t RowFolded[kVarBins] = {};
    // Record f % kRecentFolds holds fold f's cells; All when any cell may have changed (a fold
    // by rows, a re-binning). Empty until a listed fold.
    struct FoldedCells {
        uint32_t Fold = 0;
        bool All = true;
        std::vector<int32_t> Cells; // may repeat a cell
    };
    static constexpr uint32_t kRecentFolds = 64;
    std::vector<FoldedCells> RecentFolds;

    // Every depth row changed by the current fold.
    void AllRows() { std::fill_n(RowFolded, kVarBins, Folds); }
    // The record of the current fold: its cells are listed (`listed`) unless the map was
    // re-binned. Returns where they go, or null when they are not kept.
    std::vector<int32_t>* Record(bool listed, bool rebinned) {
        if (listed && RecentFolds.empty()) RecentFolds.resize(kRecentFolds);
        if (RecentFolds.empty()) return nullptr;
        FoldedCells& record = RecentFolds[Folds % kRecentFolds];
        record.Fold = Folds;
        record.All = !listed || rebinned;
        record.Cells.clear();
        return record.All ? nullptr : &record.Cells;
    }
    // A fold that changes every cell (the map emptied): as a re-binning, a reply after it sends
    // every row.
    void Restart() {
        ++Folds;
        AllRows();
        Record(false, true);
    }
};
