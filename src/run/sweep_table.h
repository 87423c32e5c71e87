// The table of a sweep: one row per point, block (or group) and species, the point's settings
// first, then the figures of its run's Summary.csv; the same as JSON with each point's whole
// Summary.json; and, for an energy axis, Rp and ΔRp against energy (one curve per value of the
// other axes).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "run/sweep_grid.h"

// A CSV table: its header's names and its rows' cells (no quoted cells: the program's tables
// have none). False when the file cannot be read or has no header.
struct CsvTable {
    std::vector<std::string> Header;
    std::vector<std::vector<std::string>> Rows;
    int Column(const std::string& name) const; // -1 when absent
};
bool ReadCsv(const std::string& path, CsvTable& table);

// Whether the run whose results are in `folder` ran every block to its last ion (its
// Summary.json says "complete": true); false also when it has none.
bool RunWhole(const std::string& folder);

struct SweepPoint {
    int Number = 0;                    // from 1, in grid order
    std::vector<std::string> Settings; // its value on each axis
    std::string Name;                  // "Energy=5 keV, Tilt=7"
    std::string Key;                   // its cache key
    std::string Folder;                // its results, relative to the sweep's folder
    bool Cached = false;               // taken from an earlier sweep
    CsvTable Table;                    // its Summary.csv, once it has run
};

// Reads each point's Summary.csv into its Table (exit 300 naming the point when one cannot be
// read).
void ReadPointTables(const std::string& folder, std::vector<SweepPoint>& points);

// FOLDER/sweep.csv, FOLDER/sweep.json and, with an energy axis, FOLDER/Sweep_Rp.png (and .ps),
// from the points' tables. Exit 300 when a point's Summary.json cannot be read, 301 when a file
// cannot be written.
void WriteSweepTables(const std::string& folder, const std::string& file,
                      const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points);
// A few columns of the table on the console.
void PrintSweepTable(std::ostream& os, const std::string& folder,
                     const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points);
