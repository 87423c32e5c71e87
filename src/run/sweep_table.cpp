/*
 * Gathers the results of a sweep's points into one table. ReadPointTables fills the Table of each
 * point from its Summary.csv and has to come first, since WriteSweepTables and PrintSweepTable
 * both work from it. The former joins the rows into sweep.csv, puts each Summary.json into
 * sweep.json and plots depth against energy; the latter prints a short form. RunWhole stands apart
 * from these: it tells from a Summary.json whether a run's results are complete.
 */
#include "run/sweep_table.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>

#include "stats/plots.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/regular_file.h"

namespace {
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    // getline gives nothing after a last comma, so "a,b," would yield two cells; the empty third
    // one keeps the row in step with the header.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}

// "Energy_keV", "Layer_SiO2_nm": a column name from the axis' key and unit.
std::string ColumnName(const SweepAxis& axis) {
    std::string name = axis.Key + (axis.Unit.empty() ? "" : "_" + axis.Unit);
    // Blanks, commas and quotes would break the CSV header or the columns of the printed table.
    for (char& c : name)
        if (std::isspace((unsigned char)c) || c == ',' || c == '"') c = '_';
    return name;
}

std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if ((unsigned char)c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof(code), "\\u%04x", c);
            out += code;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

bool IsNumber(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // The text must be a number to its end: "5" passes, while "5 keV", an empty cell, "nan" and
    // "inf" do not. `v` is written even when the answer is false.
    return !s.empty() && end && *end == '\0' && std::isfinite(v);
}

// Rp and ΔRp (nm) against the energy axis, a curve per value of the other axes: the first
// species of each point's first block. Nothing when the axis' values are not numbers.
void PlotAgainstEnergy(const std::string& folder, const std::vector<SweepAxis>& axes,
                       const std::vector<SweepPoint>& points) {
    int energy = -1;
    for (size_t a = 0; a < axes.size(); ++a) {
        std::string key = axes[a].Key;
        for (char& c : key) c = char(std::tolower((unsigned char)c));
        if (key == "energy") energy = int(a);
    }
    if (energy < 0) return;
    std::map<std::string, std::vector<std::string>> curves; // the other settings → data lines
    std::string species;
    for (const SweepPoint& p : points) {
        const CsvTable& t = p.Table;
        const int rp = t.Column("Rp_nm"), drp = t.Column("dRp_nm"), sp = t.Column("species");
        double e = 0, r = 0, d = 0;
        // One point without rows, without these columns or with an energy that is no number gives
        // up the whole plot, whereas a depth that is no number (below) leaves out just its own
        // point.
        if (t.Rows.empty() || rp < 0 || drp < 0 || sp < 0 || !IsNumber(p.Settings[energy], e))
            return;
        if (!IsNumber(t.Rows[0][rp], r) || !IsNumber(t.Rows[0][drp], d)) continue;
        species = t.Rows[0][sp];
        std::string other;
        for (size_t a = 0; a < axes.size(); ++a)
            if (int(a) != energy)
                other += (other.empty() ? "" : ", ") + axes[a].Key + "=" +
                         AxisSetting(axes[a], p.Settings[a]);
        // With energy as the sole axis `other` is empty and all points fall into one curve. Within
        // a curve the points keep the order of the grid.
        curves[other].push_back(std::to_string(e) + " " + std::to_string(r) + " " +
                                std::to_string(d));
    }
    if (curves.empty()) return;
    std::string settings, plot = "plot ";
    int n = 0;
    for (const auto& [name, lines] : curves) {
        ++n;
        // Each curve's data goes into the script as a gnuplot data block ($c1, $c2, ...), which
        // has to be defined before the plot command names it.
        settings += "$c" + std::to_string(n) + " << EOD\n";
        for (const std::string& line : lines) settings += line + "\n";
        settings += "EOD\n";
        const std::string label = name.empty() ? "" : ", " + name;
        // Both lines of a curve read the same block, Rp from column 2 and ΔRp from column 3
        // (dashed), in the same colour so that they are seen as a pair.
        plot += std::string(n > 1 ? ", " : "") + "$c" + std::to_string(n) +
                " using 1:2 with linespoints lw 2 lc " + std::to_string(n) + " pt 7 title " +
                GnuplotString("Rp" + label) + ", $c" + std::to_string(n) +
                " using 1:3 with linespoints lw 2 dt 2 lc " + std::to_string(n) + " pt 6 title " +
                GnuplotString("ΔRp" + label);
    }
    const std::string unit = axes[size_t(energy)].Unit;
    settings += "set logscale xy\nset grid\nset key left top\nset xlabel " +
                GnuplotString("energy" + (unit.empty() ? "" : " (" + unit + ")")) +
                "\nset ylabel 'depth (nm)'\nset title " +
                GnuplotString(species + ": Rp and ΔRp against energy") + "\n";
    SavePlotFiles(settings, plot, folder + "/Sweep_Rp");
}
} // namespace

int CsvTable::Column(const std::string& name) const {
    for (size_t i = 0; i < Header.size(); ++i)
        if (Header[i] == name) return int(i);
    return -1;
}

bool RunWhole(const std::string& folder) {
    std::string summary;
    // A plain text search, not a JSON parse: it depends on the exact spelling, with one blank
    // after the colon. A summary that cannot be read counts as not whole.
    return ReadRegularFile(folder + "/Summary.json", summary) &&
           summary.find("\"complete\": true") != std::string::npos;
}

void ReadPointTables(const std::string& folder, std::vector<SweepPoint>& points) {
    for (SweepPoint& p : points) {
        const std::string path = folder + "/" + p.Folder + "/Summary.csv";
        if (!ReadCsv(path, p.Table))
            Fatal(ExitCode::kCannotOpen, "# Error: sweep point %d (%s): %s cannot be read",
                  p.Number, p.Name.c_str(), path.c_str());
    }
}

// A file with a header alone is read well and gives no rows. On false the table is left as it was.
bool ReadCsv(const std::string& path, CsvTable& table) {
    std::string text;
    if (!ReadRegularFile(path, text)) return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.empty()) return false;
    table.Header = Cells(line);
    table.Rows.clear();
    while (std::getline(in, line))
        if (!line.empty()) table.Rows.push_back(Cells(line));
    return true;
}

void WriteSweepTables(const std::string& folder, const std::string& file,
                      const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points) {
    // Both texts are built in full before either file is written, as a point may still turn out
    // unusable along the way.
    std::ostringstream csv, json;
    std::vector<std::string> header;
    json << "{\n  \"program\": " << JsonText(std::string("zorbex ") + ZORBEX_VERSION)
         << ",\n  \"parameter_file\": " << JsonText(file) << ",\n  \"axes\": [";
    for (size_t a = 0; a < axes.size(); ++a) {
        json << (a ? ", " : "") << "{\"key\": " << JsonText(axes[a].Key)
             << ", \"unit\": " << JsonText(axes[a].Unit) << ", \"values\": [";
        for (size_t v = 0; v < axes[a].Values.size(); ++v)
            json << (v ? ", " : "") << JsonText(axes[a].Values[v]);
        json << "]}";
    }
    json << "],\n  \"points\": [";
    for (const SweepPoint& p : points) {
        const CsvTable& t = p.Table;
        // The first point sets the columns for all. The others must have the same names in the
        // same order, because their cells are copied by position.
        if (header.empty()) {
            header = t.Header;
            csv << "point";
            for (const SweepAxis& axis : axes) csv << "," << ColumnName(axis);
            csv << ",folder";
            for (const std::string& name : header) csv << "," << name;
            csv << "\n";
        } else if (t.Header != header) {
            Fatal(ExitCode::kCannotOpen,
                  "# Error: sweep point %d (%s): its Summary.csv has other columns than the "
                  "first point's (made by another version?)",
                  p.Number, p.Name.c_str());
        }
        // Each row of a point repeats its number, settings and folder: point 4 of Energy=1,2 keV
        // and Tilt=0,7 gives "4,2,7,points/KEY/Dpoint.in," and then its own cells.
        for (const std::vector<std::string>& row : t.Rows) {
            csv << p.Number;
            for (const std::string& s : p.Settings) csv << "," << s;
            csv << "," << p.Folder;
            for (const std::string& cell : row) csv << "," << cell;
            csv << "\n";
        }
        std::string summary;
        const std::string path = folder + "/" + p.Folder + "/Summary.json";
        if (!ReadRegularFile(path, summary))
            Fatal(ExitCode::kCannotOpen, "# Error: sweep point %d (%s): %s cannot be read",
                  p.Number, p.Name.c_str(), path.c_str());
        while (!summary.empty() && std::isspace((unsigned char)summary.back())) summary.pop_back();
        // The comma between entries goes by the point's number, so the points must come in order,
        // counted from 1.
        json << (p.Number > 1 ? ",\n" : "\n") << "    {\"point\": " << p.Number << ", \"set\": {";
        for (size_t a = 0; a < axes.size(); ++a)
            json << (a ? ", " : "") << JsonText(axes[a].Key) << ": "
                 << JsonText(AxisSetting(axes[a], p.Settings[a]));
        // The summary goes in as it stands, not as a quoted string, and so must itself be valid
        // JSON for sweep.json to be so.
        json << "}, \"key\": " << JsonText(p.Key) << ", \"folder\": " << JsonText(p.Folder)
             << ", \"cached\": " << (p.Cached ? "true" : "false")
             << ",\n     \"summary\": " << summary << "}";
    }
    json << "\n  ]\n}\n";
    WriteResultFile(folder + "/sweep.csv", csv.str());
    WriteResultFile(folder + "/sweep.json", json.str());
    PlotAgainstEnergy(folder, axes, points);
}

void PrintSweepTable(std::ostream& os, const std::string& folder,
                     const std::vector<SweepAxis>& axes, const std::vector<SweepPoint>& points) {
    std::ostringstream out;
    out << "# point";
    for (const SweepAxis& axis : axes) {
        char cell[40];
        // Padded and cut to 12 characters to keep the columns aligned: "Layer_SiO2_nm" shows as
        // "Layer_SiO2_n". The settings below use the same width.
        std::snprintf(cell, sizeof(cell), " %12.12s", ColumnName(axis).c_str());
        out << cell;
    }
    out << "  species   Rp(nm) dRp(nm)   skew   kurt  peak(nm) retained(cm-2)\n";
    for (const SweepPoint& p : points) {
        const CsvTable& t = p.Table;
        // The order counts: at() and number() below take the index of a name in this list (0 the
        // species, 1 to 6 the numbers, 7 the kind).
        const char* names[] = {"species",           "Rp_nm",    "dRp_nm",
                               "skewness",          "kurtosis", "peak_depth_nm",
                               "retained_dose_cm2", "kind"};
        int c[8];
        // Looked up anew for each point; a column the table lacks stays at -1.
        for (int i = 0; i < 8; ++i) c[i] = t.Column(names[i]);
        for (const std::vector<std::string>& row : t.Rows) {
            // A missing column or a row too short reads as an empty cell, which number() then
            // turns into NAN, printed as "nan" in its place.
            const auto at = [&](int i) {
                return c[i] >= 0 && size_t(c[i]) < row.size() ? row[size_t(c[i])] : "";
            };
            // Rows of another kind are not printed, though sweep.csv has them. Without a "kind"
            // column the point prints no row at all.
            if (at(7) != "block") continue;
            const auto number = [&](int i) {
                double v = 0;
                return IsNumber(at(i), v) ? v : NAN;
            };
            char line[300];
            std::snprintf(line, sizeof(line), "# %5d", p.Number);
            out << line;
            for (const std::string& s : p.Settings) {
                // The value goes without its unit, which the column's heading carries.
                std::snprintf(line, sizeof(line), " %12.12s", s.c_str());
                out << line;
            }
            std::snprintf(line, sizeof(line), "  %-7s %8.2f %7.2f %6.2f %6.2f %9.2f %14.3g\n",
                          at(0).c_str(), number(1), number(2), number(3), number(4), number(5),
                          number(6));
            out << line;
        }
    }
    out << "# The table: " << folder << "/sweep.csv (and sweep.json); each point's results in "
        << folder << "/points/KEY/Dpoint.in/\n";
    os << out.str() << std::flush;
}
