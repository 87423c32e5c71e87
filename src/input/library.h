// The element table and the material library shipped with the program (data/elements.txt and
// data/materials/*.mat, found as ShippedDataPath says). Read when a parameter file names an ion
// or a material; every value of a library file carries its source there.
#pragma once

#include <string>
#include <vector>

struct Isotope {
    int MassNumber = 0;
    double Mass = 0.0;      // amu
    double Abundance = 0.0; // %
};

struct ElementData {
    int Z = 0;
    std::string Symbol;
    double Weight = 0.0;           // standard atomic weight, amu
    std::vector<Isotope> Isotopes; // of natural abundance
};

// The elements 1..102; false with `error` naming the file when it cannot be read.
bool LoadElements(std::vector<ElementData>& elements, std::string& error);

struct MaterialElement {
    std::string Symbol;
    int Z = 0;
    double Mass = 0.0;         // amu (standard atomic weight)
    double Debye = 0.0;        // K
    double Displacement = 0.0; // eV
};

struct MaterialSite {
    std::string Symbol;
    int Type = 1;     // centring type, as XTal's
    double R[3] = {}; // cell fractions
};

struct Material {
    std::string Name;
    std::string Title;   // the file's first comment line
    std::string Phase;   // "crystal", "polycrystal" or "amorphous"
    std::string Lattice; // "cubic" or "hexagonal"
    std::vector<MaterialElement> Elements;
    double Cell[3] = {};                   // Å
    double Angles[3] = {90.0, 90.0, 90.0}; // degrees
    std::vector<MaterialSite> Sites;
    double Density = 0.0; // g/cm³ the file cites; 0: none (the cell's is used)
    std::vector<std::string> Orientations;
    // A random alloy A(1-x)B(x) on the sites (SiGe): the two elements and their cell edges.
    std::string AlloyA, AlloyB;
    double EdgeA = 0.0, EdgeB = 0.0;
    std::string Path;
};

// The names of the library's materials, sorted.
std::vector<std::string> MaterialNames();
// Reads material `name` (its file name without .mat); false with `error` when it is not there
// or does not read.
bool LoadMaterial(const std::string& name, Material& material, std::string& error);

// Atoms in the cell, every site counted with its centring (P 1, I 2, A/B/C 2, F 4).
int AtomsPerCell(const std::vector<MaterialSite>& sites);
// The cell's volume (Å³) from its edges and angles.
double CellVolume(const double cell[3], const double angles[3]);
// Mass density (g/cm³) and atomic density (atoms/cm³) of the cell as its sites fill it.
double CellMassDensity(const Material& m);
double CellAtomDensity(const Material& m);
