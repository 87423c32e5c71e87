// The table of a sweep: one row per point, block (or group) and species, the point's settings
// first, then the figures of its run's Summary.csv; the same as JSON with each point's whole
// Summary.json; and, for an energy axis, Rp and ΔRp against energy (one curve per value of the
// other axes).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "run/sweep_grid.h"

struct SweepPoint {
    int Number = 0;                    // from 1, in grid order
    std::vector<std::string> Settings; // its value on each axis
    std::string Name;                  // "Energy=5 keV, Tilt=7"
    std::string Key;                   // its cache key
    std::string Folder;                // its results, relative to the sweep's folder
    bool Cached = false;               // taken from an earlier sweep
};

// FOLDER/sweep.csv, FOLDER/sweep.json and, with an energy axis, FOLDER/Sweep_Rp.png (and .ps).
// Exit 300 when a point's results cannot be read, 301 when a file cannot be written.
void WriteSweepTables(const std::string& folder, const std::string& file,
                      const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points);
// A few columns of the table on the console.
void PrintSweepTable(std::ostream& os, const std::string& folder,
                     const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points);

// A CSV table: its header's names and its rows' cells (no quoted cells: the program's tables
// have none). False when the file cannot be read or has no header.
struct CsvTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
    int Column(const std::string& name) const; // -1 when absent
};
bool ReadCsv(const std::string& path, CsvTable& table);
