// Result files of the statistics: depth profiles with their error band, path-length profiles,
// the 3-D concentration map and the list of final ion positions. Concentrations in atoms/cm³.
#pragma once

#include <string>
#include <vector>

#include "stats/hist.h"
#include "support/limits.h"
#include "support/record_store.h"
#include "support/vector.h"

// One lateral image of a finished ion, wafer frame (Å).
struct IonRecord {
    double x, y, z; // x is the depth
    double weight;
    double path;          // Å
    bool outside = false; // through the back, or not followed: no concentration, as x < 0
};

constexpr int kMapCells = 50;

struct Histogram3D {
    RecordStore<IonRecord> Ions;                  // every image, in the order added
    double Grid[kMapCells][kMapCells][kMapCells]; // work grid [depth][y][z]
};

// Appends the lateral images of a finished ion at wafer-frame position P, launched at O, to
// the entry: offsets (m - 10.5)·step for m = 0..20 on each lateral axis, kept when the shifted
// entry point lies in the beam spot (|offset + O| ≤ spot/2 on that axis). y pairs with the
// launch window along y, z with the one along z. Returns the number of images.
int AppendLateralImages(Histogram3D& entry, const Vector& P, const Vector& O, double weight,
                        double path, double spotY, double spotZ, double stepY, double stepZ,
                        bool outside = false);

// Concentration per unit of recorded weight in a depth bin (see SaveHisto); 0 without records.
double ProfileFactor(const Hist& hist, double largest, int fullDose, unsigned int ions,
                     int numberOfImplants);

// One row of a depth profile: depth (nm, the bin's start) and concentration with its one-error
// band (atoms/cm³).
struct ProfileRow {
    double Depth, Concentration, Lower, Upper;
    bool Empty; // no record in the bin: the band is the file's ±1e10 times the factor
    // Ion records in the bin (a joined profile: the effective number (c/error)², the count
    // that gives its band); what the statistics of the bin rest on.
    double Records = 0.0;
};
// The width of the rows' bins (nm); 0 for fewer than two rows. A bin's middle is its Depth plus
// half of it: where the tables put it and the plots draw it.
double BinWidth(const std::vector<ProfileRow>& rows);
// The 100 rows that SaveHisto writes.
std::vector<ProfileRow> ProfileRows(const Hist& hist, int fullDose, unsigned int ions,
                                    int numberOfImplants);
// The concentration one record of mean weight gives in a bin (the upper limit of an empty bin).
double OneRecordConcentration(const Hist& hist, int fullDose, unsigned int ions,
                              int numberOfImplants);
// A profile as a table with a header: depth_nm (the middle of the bin),concentration_cm3,
// lower_cm3,upper_cm3,records. An empty bin gets lower 0 and as upper `oneRecord`. Exit 301
// when it cannot be written.
void WriteProfileCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                     double oneRecord);

// FOLDER/.NAME_pp: header and 100 rows depth (nm), concentration, error band.
void SaveHisto(const char* folder, const Hist& hist, int p, const char* name, int fullDose,
               unsigned int ions, int numberOfImplants);
// FOLDER/.D_NAME_pp: the profile of the third value (path length or depth).
void SaveHistoR(const char* folder, const Hist& hist, int p, const char* name);
// "Projectile p, Real ions = …, Virtual ions = …" on standard output.
void PrintHistCounts(const Hist& hist, int p);
// FOLDER/Ion.pp.histo3D.bin (and .dat with `text`): the 50³ concentration map.
// Ends the run (exit 403) when no weight was recorded.
void WriteHisto3D(const char* folder, Histogram3D& entry, int p, double dose, double area,
                  int text);
// FOLDER/Ion.pp.coordinates.dat: one line per recorded image.
void WriteCoordinates(const char* folder, const Histogram3D& entry, int p, double dose);
