/*
 * Reads the shipped element table and material entries, and derives atom counts, volume and
 * densities from a material's cell. Both loaders find their file through ShippedDataPath, read it
 * line by line and report failure by returning false with a message in `error`, leaving the
 * decision to the caller. The density functions do no checks of their own: they rely on the site
 * types and symbols that ReadMaterialLine has accepted.
 */
#include "input/library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "support/directories.h"

namespace {
constexpr double kGramsPerAmu = 1.66053906660e-24; // CODATA 2018
// 1 Å is 1e-8 cm, and its cube 1e-24 cm³.
constexpr double kCubicCmPerCubicAngstrom = 1e-24;
// Lattice points per cell of each centring type (P, I, A, B, C, F), as XTal's types number them.
constexpr int kCentringPoints[7] = {0, 1, 2, 2, 2, 2, 4};

// The line without its source (the text after '|') and surrounding blanks.
std::string ValuePart(const std::string& line) {
    // Without a '|' the whole line is kept. Only blanks at the end are cut, with the carriage
    // return of a DOS line; a '#' therefore marks a comment only in the first column.
    std::string value = line.substr(0, line.find('|'));
    const size_t end = value.find_last_not_of(" \t\r");
    return end == std::string::npos ? "" : value.substr(0, end + 1);
}

// Null when the symbol is unknown. The pointer goes into m.Elements and is invalid once another
// element is added.
const MaterialElement* FindElement(const Material& m, const std::string& symbol) {
    for (const MaterialElement& e : m.Elements)
        if (e.Symbol == symbol) return &e;
    return nullptr;
}

// One line of a material file into `m`; false when it does not read.
bool ReadMaterialLine(const std::string& key, std::istringstream& in, Material& m) {
    if (key == "name") return bool(in >> m.Name);
    if (key == "phase") return bool(in >> m.Phase);
    if (key == "lattice") return bool(in >> m.Lattice);
    if (key == "element") {
        MaterialElement e;
        if (!(in >> e.Symbol >> e.Z >> e.Mass >> e.Debye >> e.Displacement)) return false;
        m.Elements.push_back(e);
        return true;
    }
    if (key == "cell")
        return bool(in >> m.Cell[0] >> m.Cell[1] >> m.Cell[2] >> m.Angles[0] >> m.Angles[1] >>
                    m.Angles[2]);
    if (key == "site") {
        MaterialSite s;
        if (!(in >> s.Symbol >> s.Type >> s.R[0] >> s.R[1] >> s.R[2])) return false;
        m.Sites.push_back(s);
        // Only elements read so far are found, so an element line must come before the sites that
        // use it. The range 1 to 6 keeps the type a valid index into kCentringPoints.
        return FindElement(m, s.Symbol) != nullptr && s.Type >= 1 && s.Type <= 6;
    }
    if (key == "density") {
        std::string word;
        if (!(in >> word)) return false;
        // Leaves Density as Material initializes it; CellMassDensity can supply the value.
        if (word == "from-cell") return true;
        m.Density = std::strtod(word.c_str(), nullptr);
        // strtod gives 0 for a word that is no number, so this refuses it too.
        return m.Density > 0.0;
    }
    if (key == "orientations") {
        for (std::string o; in >> o;) m.Orientations.push_back(o);
        return true;
    }
    if (key == "alloy") return bool(in >> m.AlloyA >> m.EdgeA >> m.AlloyB >> m.EdgeB);
    // An unknown key is an error, so a misspelt one cannot pass unnoticed.
    return false;
}
} // namespace

bool LoadElements(std::vector<ElementData>& elements, std::string& error) {
    std::string searched;
    const std::string path = ShippedDataPath("elements.txt", &searched);
    std::ifstream in(path);
    if (path.empty() || !in) {
        error = "the element table elements.txt is not in " + searched;
        return false;
    }
    // Cleared only once the file is open: a missing table leaves the caller's list as it was,
    // while a bad line leaves the elements read before it.
    elements.clear();
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ElementData e;
        if (!(words >> e.Z >> e.Symbol >> e.Weight)) {
            error = path + ", line " + std::to_string(lineNumber) + " does not read";
            return false;
        }
        // Each further word is one isotope, its three numbers joined by colons without blanks,
        // since a blank ends the word. An element may have none.
        for (std::string word; words >> word;) {
            Isotope iso;
            if (std::sscanf(word.c_str(), "%d:%lf:%lf", &iso.MassNumber, &iso.Mass,
                            &iso.Abundance) != 3) {
                error = path + ", line " + std::to_string(lineNumber) + " does not read";
                return false;
            }
            e.Isotopes.push_back(iso);
        }
        elements.push_back(e);
    }
    return true;
}

std::vector<std::string> MaterialNames() {
    std::vector<std::string> names;
    std::string searched;
    // Si.mat serves to find the folder; without it the list is empty.
    const std::string any = ShippedDataPath("materials/Si.mat", &searched);
    if (any.empty()) return names;
    const std::string folder = any.substr(0, any.rfind('/'));
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string file = entry->d_name;
            // The size test keeps out a file called just ".mat", whose name would be empty.
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".mat") == 0)
                names.push_back(file.substr(0, file.size() - 4));
        }
        closedir(dir);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

bool LoadMaterial(const std::string& name, Material& m, std::string& error) {
    // Reading appends to the lists and sets the title only while it is empty, so nothing of an
    // earlier material may remain.
    m = Material();
    // A name is a file name of the library's folder, nothing more.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        error = "no material " + name;
        return false;
    }
    std::string searched;
    m.Path = ShippedDataPath("materials/" + name + ".mat", &searched);
    std::ifstream in(m.Path);
    if (m.Path.empty() || !in) {
        error = "no material " + name + " in " + searched;
        return false;
    }
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // The first "# " line with text gives the title; it is then skipped below like any
        // comment.
        if (line.rfind("# ", 0) == 0 && m.Title.empty()) m.Title = line.substr(2);
        const std::string value = ValuePart(line);
        if (value.empty() || value[0] == '#') continue;
        std::istringstream words(value);
        std::string key;
        words >> key;
        if (!ReadMaterialLine(key, words, m)) {
            error = m.Path + ", line " + std::to_string(lineNumber) + " does not read: " + value;
            return false;
        }
    }
    // The name inside must match the file's, which catches an entry copied without renaming. One
    // cell edge is enough to test, as a cell line reads all six numbers or fails.
    if (m.Name != name || m.Sites.empty() || m.Cell[0] <= 0.0 ||
        (m.Phase != "crystal" && m.Phase != "polycrystal" && m.Phase != "amorphous")) {
        error = m.Path + " is not a whole material entry (name, phase, cell and sites)";
        return false;
    }
    return true;
}

// Each site stands for all the lattice points of its centring: two sites of type 6 (F) make 2 × 4
// = 8 atoms, the silicon cell. Types outside 0 to 6 would index past the table.
int AtomsPerCell(const std::vector<MaterialSite>& sites) {
    int atoms = 0;
    for (const MaterialSite& s : sites) atoms += kCentringPoints[s.Type];
    return atoms;
}

// The general triclinic formula, angles in degrees. At three right angles the root is 1 and the
// volume the product of the edges; with one angle of 120° it is √0.75 = 0.866. The angles must be
// able to close a cell, or the root has no real value.
double CellVolume(const double cell[3], const double angles[3]) {
    const double deg = std::acos(-1.0) / 180.0;
    const double ca = std::cos(angles[0] * deg), cb = std::cos(angles[1] * deg),
                 cg = std::cos(angles[2] * deg);
    return cell[0] * cell[1] * cell[2] *
           std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// In g/cm³. Silicon with 8 atoms of 28.086 in a cube of 5.431 Å: 3.731e-22 g over 1.602e-22 cm³
// gives 2.33. Every site's symbol must be among the elements, as FindElement's result is used
// unchecked.
double CellMassDensity(const Material& m) {
    double mass = 0.0;
    for (const MaterialSite& s : m.Sites)
        mass += kCentringPoints[s.Type] * FindElement(m, s.Symbol)->Mass;
    return mass * kGramsPerAmu / (CellVolume(m.Cell, m.Angles) * kCubicCmPerCubicAngstrom);
}

// In atoms/cm³: the same silicon cell gives 8 / 1.602e-22 = 4.99e22.
double CellAtomDensity(const Material& m) {
    return AtomsPerCell(m.Sites) / (CellVolume(m.Cell, m.Angles) * kCubicCmPerCubicAngstrom);
}
