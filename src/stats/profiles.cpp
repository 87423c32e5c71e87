/*
 * Turns histograms and ion records into concentrations and writes them as result files. For depth
 * profiles, ProfileFactor gives the single factor from bin weight to atoms/cm³, ProfileRows
 * applies it to each written bin, and the CSV and plot tables are printed from those rows. The
 * histogram's bins and errors must be computed first, since nothing here bins its records. The 3D
 * map works differently: AppendLateralImages stores shifted copies of each ion, and WriteHisto3D
 * later bins and normalises them itself.
 */
#include "stats/profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "support/atomic_file.h"
#include "support/fatal.h"

namespace {
// The format must take two strings and an integer, in that order.
std::string OutputPath(const char* folder, const char* format, const char* name, int p) {
    char path[600];
    std::snprintf(path, sizeof(path), format, folder, name, p);
    return path;
}
constexpr double kAngstromToCm = 1e-8;
} // namespace

// Repeats one ion at the lateral offsets for which O shifted by (u, v) still lies in the spot,
// edges included. With O.y = 0, spotY = 100 and stepY = 20, u takes the six values ±10, ±30 and
// ±50; the same in z makes 36 images. The result can be 0, as when O is central and the spot is
// narrower than one step. Each image keeps the full weight, because WriteHisto3D divides by the
// sum over all images.
int AppendLateralImages(Histogram3D& entry, const Vector& P, const Vector& O, double weight,
                        double path, double spotY, double spotZ, double stepY, double stepZ,
                        bool outside) {
    int images = 0;
    for (int m = 0; m < 21; ++m) {
        const double u = (m - 10.5) * stepY;
        if (!(-spotY / 2 - O.y <= u && u <= spotY / 2 - O.y)) continue;
        for (int n = 0; n < 21; ++n) {
            const double v = (n - 10.5) * stepZ;
            if (!(-spotZ / 2 - O.z <= v && v <= spotZ / 2 - O.z)) continue;
            entry.Ions.Add({P.x, P.y + u, P.z + v, weight, path, outside});
            ++images;
        }
    }
    return images;
}

double ProfileFactor(const Hist& hist, double largest, int fullDose, unsigned int ions,
                     int numberOfImplants) {
    // A bin of width largest/100 Å holding weight w has w·F atoms/cm³; a profile without
    // weight or depth range has no concentration at all.
    if (!(hist.TotalWeight > 0.0) || !(largest > 0.0)) return 0.0;
    // For a dose of 1e14, a total weight of 1000 and a range of 1000 Å, a bin is 1e-7 cm wide and
    // F is 1e18: the whole weight in one bin would give 1e21 atoms/cm³.
    double F = 100.0 * hist.Dose / (hist.TotalWeight * kAngstromToCm * largest);
    // A partial dose counts just the ions done so far, 250 of 1000 giving a quarter. The cast
    // matters, as integer division would give 0.
    if (!fullDose) F *= double(ions) / numberOfImplants;
    return F;
}

// Leaves out bin 100, which holds the deepest record. Depth is the shallow edge of the bin in nm:
// bin 30 of a 2000 Å range stands at 60. Writers that want the middle add half of BinWidth.
std::vector<ProfileRow> ProfileRows(const Hist& hist, int fullDose, unsigned int ions,
                                    int numberOfImplants) {
    const double F = ProfileFactor(hist, hist.LargestDepth, fullDose, ions, numberOfImplants);
    std::vector<ProfileRow> rows;
    rows.reserve(kHistBins - 1);
    for (int i = 0; i < kHistBins - 1; ++i) {
        double bin = hist.DepthBins[i], error = hist.BinErrors[i];
        rows.push_back({(i * hist.LargestDepth / 100.0) * 0.1, F * bin, (bin - error) * F,
                        (error + bin) * F, hist.DepthBins[i] == 0.0, hist.BinRecords[i]});
    }
    return rows;
}

// The concentration a bin would show if it held one record of average weight, used as the upper
// limit of an empty bin. The total weight cancels against the one in ProfileFactor, so the result
// depends on the number of records and not on their weights.
double OneRecordConcentration(const Hist& hist, int fullDose, unsigned int ions,
                              int numberOfImplants) {
    const int records = int(hist.Records.Count());
    if (records == 0) return 0.0;
    return ProfileFactor(hist, hist.LargestDepth, fullDose, ions, numberOfImplants) *
           hist.TotalWeight / records;
}

double BinWidth(const std::vector<ProfileRow>& rows) {
    return rows.size() > 1 ? rows[1].Depth - rows[0].Depth : 0.0;
}

void WriteProfileCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                     double oneRecord) {
    // Each row at the middle of its bin.
    const double half = 0.5 * BinWidth(rows);
    // An empty bin has no error of its own to show, so its band runs from 0 to the one-record
    // concentration.
    WriteResultFile(path, "w", [&](FILE* f) {
        std::fprintf(f, "depth_nm,concentration_cm3,lower_cm3,upper_cm3,records\n");
        for (const ProfileRow& r : rows)
            std::fprintf(f, "%.9g,%.9g,%.9g,%.9g,%.6g\n", r.Depth + half, r.Concentration,
                         r.Empty ? 0.0 : r.Lower, r.Empty ? oneRecord : r.Upper, r.Records);
        return true; // the stream's error flag tells
    });
}

void SaveHisto(const char* folder, const Hist& hist, int p, const char* name, int fullDose,
               unsigned int ions, int numberOfImplants) {
    std::string path = OutputPath(folder, "%s/.%s_%02d", name, p);
    std::ostringstream out;
    const double F = ProfileFactor(hist, hist.LargestDepth, fullDose, ions, numberOfImplants);
    // ShowFinalState1D reads this line back: the first three numbers go into the plot title and
    // the rest of the line is skipped. Their order, and the four columns of the rows below, must
    // match its scan formats. The last number is the concentration the outside weight would have
    // if it filled one bin.
    out << "# " << ions << " " << hist.TotalWeight << " " << hist.Records.Count() << " "
        << F * hist.OutsideWeight << "\n";
    for (const ProfileRow& r : ProfileRows(hist, fullDose, ions, numberOfImplants))
        out << r.Depth << " " << r.Concentration << " " << r.Lower << " " << r.Upper << "\n";
    WriteResultFile(path, out.str(), "# Error: SaveHisto, Can't create");
}

void SaveHistoR(const char* folder, const Hist& hist, int p, const char* name) {
    std::string path = OutputPath(folder, "%s/.D_%s_%02d", name, p);
    std::ostringstream out;
    // Scaled by the range of the third value, which sets the width of these bins. The full dose is
    // requested, so the ion counts 0 and 1 are not used.
    const double F = ProfileFactor(hist, hist.LargestThird, 1, 0, 1);
    out << "#  Real ions = NumberOfImplants*EffectiveWeigth, Virtual ions\n";
    out << "# " << hist.TotalWeight << " " << hist.Records.Count() << "\n";
    out << "#  Distance_travelled(nm), Conc. (at/cm^3\n";
    for (int i = 0; i < kHistBins - 1; ++i)
        out << (i * hist.LargestThird / 100.0) * 0.1 << " " << F * hist.ThirdBins[i] << "\n";
    WriteResultFile(path, out.str(), "# Error: SaveHistoR, Can't create");
}

void PrintHistCounts(const Hist& hist, int p) {
    std::cout << "\nProjectile " << p << ",\tReal ions = " << hist.TotalWeight
              << ",\tVirtual ions = " << hist.Records.Count() << "\n";
}

void WriteHisto3D(const char* folder, Histogram3D& entry, int p, double dose, double area,
                  int text) {
    auto& grid = entry.Grid;
    std::fill(&grid[0][0][0], &grid[0][0][0] + kMapCells * kMapCells * kMapCells, 0.0);
    const RecordStore<IonRecord>& ions = entry.Ions;
    if (ions.Count() == 0) Fatal(ExitCode::kEmptyMap, "RealIons <=0");

    // Starting from 0 makes every range include 0, so the depth axis begins at the surface.
    // Outside records widen the ranges too, though they are not put in the grid.
    double maxX = 0, maxY = 0, minY = 0, maxZ = 0, minZ = 0;
    ions.ForEach([&](const IonRecord& r) {
        maxX = std::max(maxX, r.x);
        maxY = std::max(maxY, r.y);
        minY = std::min(minY, r.y);
        maxZ = std::max(maxZ, r.z);
        minZ = std::min(minZ, r.z);
    });
    // A range of 0 (no image below the surface, or one lateral coordinate for all) takes a
    // nominal cell of 1 Å, so that the map stays finite.
    auto size = [](double range) { return range > 0.0 ? range / kMapCells : 1.0; };
    const double dx = size(maxX), dy = size(maxY - minY), dz = size(maxZ - minZ);
    auto cell = [](double offset, double d) {
        return std::clamp(static_cast<int>(offset / d), 0, kMapCells - 1); // the far edge: last
    };
    double total = 0.0, outside = 0.0;
    ions.ForEach([&](const IonRecord& r) {
        // Without this test the clamp in cell would put ions above the surface into the first
        // layer.
        if (r.x < 0.0 || r.outside) {
            outside += r.weight;
        } else {
            grid[cell(r.x, dx)][cell(r.y - minY, dy)][cell(r.z - minZ, dz)] += r.weight;
        }
        // The outside weight counts here as well, so the map adds up to the dose less the outside
        // share.
        total += r.weight;
    });
    // Records may exist and still weigh nothing, which would make the division below meaningless.
    if (!(total > 0.0)) Fatal(ExitCode::kEmptyMap, "RealIons <=0");
    const double V = dx * dy * dz; // Å³
    // The area must be in Å²; 1e8 turns the remaining 1/Å into 1/cm. For a dose of 1e14, an area
    // of 1e6 Å² and a cell of 1000 Å³, a cell with a thousandth of the weight gets 1e22 atoms/cm³.
    const double K = (dose / total) * area / V * 1e8;

    char path[600];
    if (text) {
        std::snprintf(path, sizeof(path), "%s/Ion.%02d.histo3D.dat", folder, p);
        WriteResultFile(path, "w", [&](FILE* f) {
            std::fprintf(f, "# Real Ions    = %.1lf\n", total);
            std::fprintf(f, "# Virtual Ions = %zu\n", ions.Count());
            std::fprintf(f, "# Real Ions outside = %4.2lf %%\n", 100.0 * outside / total);
            std::fprintf(f, "# Volume cell  = %lg cm^3\n", V * 1e-24);
            std::fprintf(f, "# Format:\n");
            std::fprintf(f, "#   X (nm)     Y (nm)     Z (nm) Conc(at/cm^3)\n");
            for (int i = 0; i < kMapCells; ++i) {
                for (int j = 0; j < kMapCells; ++j) {
                    for (int k = 0; k < kMapCells; ++k)
                        std::fprintf(f, "%10.2lf %10.2lf %10.2lf %13.4lg\n", dx * i * 0.1,
                                     (j * dy + minY) * 0.1, (k * dz + minZ) * 0.1,
                                     K * grid[i][j][k]);
                    // One blank line closes a row of z values and a second one closes a depth
                    // plane, the block layout gnuplot reads.
                    std::fprintf(f, "\n");
                }
                std::fprintf(f, "\n");
            }
            return true; // the stream's error flag tells
        });
    }
    std::snprintf(path, sizeof(path), "%s/Ion.%02d.histo3D.bin", folder, p);
    // Scaling in place has to follow the text output, which multiplies by K itself. The grid is
    // left holding concentrations until the next call clears it.
    for (auto& plane : grid)
        for (auto& row : plane)
            for (double& v : row) v *= K;
    // Layout: three 32-bit cell counts, the lower and upper limits of x, y and z in Å, then the
    // concentrations with z running fastest, all in the machine's byte order.
    WriteResultFile(path, "wb", [&](FILE* f) {
        const int32_t cells[3] = {kMapCells, kMapCells, kMapCells};
        const double range[6] = {0.0, maxX, minY, maxY, minZ, maxZ};
        constexpr size_t kValues = size_t(kMapCells) * kMapCells * kMapCells;
        return std::fwrite(cells, sizeof(int32_t), 3, f) == 3 &&
               std::fwrite(range, sizeof(double), 6, f) == 6 &&
               std::fwrite(&grid[0][0][0], sizeof(double), kValues, f) == kValues;
    });
}

// Lists the stored images unbinned, outside ones included, with lengths left in Å. The weight is
// summed during the same pass, which is why the totals stand at the end of the file.
void WriteCoordinates(const char* folder, const Histogram3D& entry, int p, double dose) {
    char path[600];
    std::snprintf(path, sizeof(path), "%s/Ion.%02d.coordinates.dat", folder, p);
    WriteResultFile(path, "w", [&](FILE* f) {
        std::fprintf(f, "# Format\n");
        std::fprintf(f, "#    X (A)      Y (A)      Z (A) Stat. Weigth Dist. travel. (A)\n");
        double weight = 0.0;
        entry.Ions.ForEach([&](const IonRecord& r) {
            std::fprintf(f, "%10.2lf %10.2lf %10.2lf %12.6lf %10.2lf\n", r.x, r.y, r.z, r.weight,
                         r.path);
            weight += r.weight;
        });
        std::fprintf(f, "# Dose (at/cm^2) Real_Ions Virtual_Ions\n");
        std::fprintf(f, "# %14g %9.0lf %12d\n", dose, weight, int(entry.Ions.Count()));
        return true; // the stream's error flag tells
    });
}
