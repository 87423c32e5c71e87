// A set of cells of the damage map's grids, each once, in the order added: the cells of an ion's
// grids that the exchange's messages set, so that folding and resetting them visits those alone.
// Owned by the master's exchange; the map marks into it while it is attached.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/varhst.h"

struct CellList {
    std::vector<int32_t> Cells; // each listed cell once, in the order added
    std::vector<uint8_t> In;    // kVarCells flags: in Cells

    void Add(int32_t i) {
        if (In.empty()) In.assign(kVarCells, 0);
        if (In[size_t(i)]) return;
        In[size_t(i)] = 1;
        Cells.push_back(i);
    }
    void Clear() {
        for (int32_t i : Cells) In[size_t(i)] = 0;
        Cells.clear();
    }
};
