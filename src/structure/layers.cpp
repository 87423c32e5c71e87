/*
 * Turns each layer description into a Crystal with its electron density table. BuildLayers drives
 * the work: it validates a layer, builds the lattice block and the basis environments, then calls
 * LoadDensityTable, which reads a cached table or computes one from the radial densities. The
 * cached file is tied to its contents by the string from DensityInputs, which goes into the file
 * name and is handed to the table reader and writer. The radial slots are shared by the layers of
 * one build, while a layer that cannot be built ends the run before its crystal is constructed.
 */
#include "structure/layers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "density/edt1d.h"
#include "density/edt3d.h"
#include "structure/atom.h"
#include "structure/target_model.h"
#include "support/cache_stamp.h"
#include "support/directories.h"
#include "support/fatal.h"
#include "support/limits.h"

namespace {
constexpr int kCountedSpecies = N_ATOMS; // species indices 1..10 are counted

// The message is formatted first and passed on as an argument of "%s", so a percent sign in it is
// not interpreted again. Text beyond 239 characters is cut. Because the call does not return,
// ValidateLayer needs no return after a failed check.
[[noreturn]] __attribute__((format(printf, 2, 3))) void LayerError(int number, const char* format,
                                                                   ...) {
    char what[240];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof(what), format, args);
    va_end(args);
    Fatal(ExitCode::kInvalidLayer, "# Error: layer %d, %s", number, what);
}

const char* KindName(int kind) {
    switch (kind) {
    case kCrystalline:
        return "CRISTALLINE layer";
    case kPolycrystalline:
        return "POLYCRISTALLINE layer";
    case kAmorphousLayer:
        return "AMORPHOUS layer";
    default:
        return "UNKNOWN layer";
    }
}
} // namespace

// Euclid's algorithm: gcd(4, 6) passes through (6, 4) and (4, 2) to (2, 0) and gives 2. A zero
// first argument gives b, so species with a zero count leave a running divisor unchanged.
int gcd(int a, int b) {
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The checks are written as negated conditions so that a NaN, which fails every comparison, is
// rejected as well. The first failing check ends the run.
void ValidateLayer(const LayerBlock& layer, int number, int speciesCount, bool requireBasis) {
    const Vector& L = layer.LatticeParameter;
    const Vector& A = layer.Angles;
    if (!(L.x > 0 && L.y > 0 && L.z > 0))
        LayerError(number, "LatticeParameter %g %g %g: every cell edge must be greater than 0", L.x,
                   L.y, L.z);
    // A cell edge far outside those of solids is a slip of units (pm, nm): such a cell would
    // take minutes to tabulate and follow no ion.
    for (double edge : {L.x, L.y, L.z})
        if (!(edge >= kSmallestCellEdge && edge <= kLargestCellEdge))
            LayerError(number,
                       "LatticeParameter %g %g %g: every cell edge must lie between %g and %g A "
                       "(the edges of solids; lengths in A, not pm or nm)",
                       L.x, L.y, L.z, kSmallestCellEdge, kLargestCellEdge);
    if (!(A.x > 0 && A.y > 0 && A.z > 0))
        LayerError(number, "Angles %g %g %g: every cell angle must be greater than 0", A.x, A.y,
                   A.z);
    double ca = std::cos(A.x * M_PI / 180), cb = std::cos(A.y * M_PI / 180),
           cg = std::cos(A.z * M_PI / 180);
    // This is the squared volume of a cell with unit edges, and it must be positive for the three
    // angles to close in space. Angles 90, 90, 120 give 1 - 0.25 = 0.75 and pass; 60, 60, 150 give
    // about -0.68 and are refused although each angle alone is acceptable.
    if (!(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg > 0.0))
        LayerError(number, "Angles %g %g %g do not form a cell", A.x, A.y, A.z);
    if (layer.Basis.empty() && requireBasis)
        LayerError(number,
                   "no basis sites: give XTal or XTal2 before NextLayer or the end of the file");
    int site = 0;
    for (const BasisSite& b : layer.Basis) {
        ++site;
        if (!(b.Type >= PRIMITIVE && b.Type <= FACE_CENTERED))
            LayerError(number, "basis site %d: centring type %d outside 1..6", site, b.Type);
        if (!(b.SpeciesA >= 1 && b.SpeciesA <= speciesCount))
            LayerError(number, "basis site %d: species %d is not one of the %d species", site,
                       b.SpeciesA, speciesCount);
        // Species 0 as the second species is an empty site (a vacancy fraction).
        if (!(b.SpeciesB >= 0 && b.SpeciesB <= speciesCount))
            LayerError(number, "basis site %d: second species %d is not one of the %d species",
                       site, b.SpeciesB, speciesCount);
        if (!(b.FractionA >= 0.0 && b.FractionA <= 1.0))
            LayerError(number, "basis site %d: fraction %g outside 0..1", site, b.FractionA);
    }
}

// Counts are divided by their common divisor, so counts of 4 and 2 print as ratios 2 and 1, and a
// ratio of 1 is left out. The divisor is zero only when every count is zero, and then the loop
// skips all species before dividing. Names depend on composition alone: two structures with the
// same ratios get the same name, and DensityInputs has to tell them apart.
void ComposeDensityTableName(char* name, size_t size, const int* counts,
                             const std::vector<Atom>& atoms) {
    int g = counts[1];
    for (int i = 2; i <= kCountedSpecies; ++i) g = gcd(g, counts[i]);
    std::snprintf(name, size, "EDT_");
    for (int i = 1; i <= kCountedSpecies; ++i) {
        if (counts[i] <= 0) continue;
        size_t used = std::strlen(name);
        int ratio = counts[i] / g;
        const char* symbol = FindSpecies(atoms, i)->GetSymbol();
        if (ratio > 1) {
            std::snprintf(name + used, size - used, "%s%d", symbol, ratio);
        } else {
            std::snprintf(name + used, size - used, "%s", symbol);
        }
    }
}

void WriteLayerSummary(std::ostream& os, const LayerBlock& layer) {
    os << "\n==> " << KindName(layer.Amorphous) << " ( " << layer.XMin << " to " << layer.XMax
       << " ) A" << std::endl;
    os << "    LatticeParameter " << layer.LatticeParameter << " A" << std::endl;
    os << "    Angles           " << layer.Angles << std::endl;
    os << "    EDTFile          ' " << layer.EDTFile << "'"
       << (layer.EDTCreate ? " (new)\n" : " (old)\n");
    os << std::endl;
    for (const BasisSite& b : layer.Basis) os << b;
    os << std::endl;
}

std::string DensityInputs(const Crystal& crystal, const int* counts,
                          const std::vector<Atom>& atoms) {
    // The sites the superposition sums over (positions in Å, atomic numbers, fractions) and the
    // radial tables of their species.
    const std::vector<Site>& sites = crystal.Sites;
    // The checksum is chained from site to site, so it depends on the order of the sites as well
    // as on their values.
    uint64_t sum = Checksum(nullptr, 0);
    auto Z = [&](int species) {
        const Atom* atom = FindSpecies(atoms, species);
        return atom ? atom->Z : 0;
    };
    for (const Site& s : sites) {
        // All seven values are stored as doubles, which leaves no padding bytes in the array to
        // disturb the checksum. A species without an atom enters as atomic number 0.
        const double values[7] = {s.R.x,
                                  s.R.y,
                                  s.R.z,
                                  double(Z(s.Species)),
                                  double(Z(s.SpeciesA)),
                                  double(Z(s.SpeciesB)),
                                  s.FractionA};
        sum = Checksum(values, sizeof(values), sum);
    }
    const Vector& L = crystal.LatticeParameter;
    char text[300];
    // Seventeen significant digits reproduce a double exactly, so even the smallest change of a
    // cell edge changes the string.
    std::snprintf(text, sizeof(text),
                  "density cell=%.17g,%.17g,%.17g grid=%d sites=%d:%016llx radial=", L.x, L.y, L.z,
                  kIadsPoints, int(sites.size()), (unsigned long long)sum);
    std::string inputs = text;
    for (int i = 1; i <= kCountedSpecies; ++i) {
        if (counts[i] <= 0) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "N%02i.den", Z(i));
        uint64_t file = 0;
        // A radial table that cannot be read is recorded as checksum 0 instead of stopping here.
        // Replacing a radial file by one with other contents thus changes the inputs string.
        const bool read = FileChecksum(RadialTablePath(name), file);
        std::snprintf(text, sizeof(text), "%s:%016llx,", name,
                      read ? (unsigned long long)file : 0ull);
        inputs += text;
    }
    return inputs;
}

namespace {
void ReadRadialTable(EDT1D& slot, const std::vector<Atom>& atoms, int species) {
    char name[32];
    std::snprintf(name, sizeof(name), "N%02i.den", FindSpecies(atoms, species)->Z);
    std::cerr << "# Reading (" << name << ") ";
    slot.ReadTable(name, 1);
}

// The crystal's sites as the sources of its density superposition.
std::vector<DensitySource> Sources(const Crystal& crystal, const std::vector<EDT1D>& slots) {
    // The sources hold pointers into slots, so that vector must not be resized while they are in
    // use. A mixed site with second species 0 points at slot 0, which is never read and therefore
    // contributes nothing: fraction 0.8 leaves 80 % of the first species.
    std::vector<DensitySource> sources;
    for (const Site& s : crystal.Sites) {
        if (s.FractionA == 1.0) {
            sources.push_back({s.R, &slots[s.Species], nullptr, 1.0});
        } else {
            sources.push_back({s.R, &slots[s.SpeciesA], &slots[s.SpeciesB], s.FractionA});
        }
    }
    return sources;
}
// The layer's 3-D electron density: read from its cached table, or computed from the radial
// densities of its species (read into `slots` once) and cached, when it is needed.
void LoadDensityTable(Crystal& crystal, LayerBlock& L, const std::vector<Atom>& atoms,
                      std::vector<EDT1D>& slots, int needTables) {
    int counts[kCountedSpecies + 1] = {};
    // Each basis site counts once for each of its species, whatever its fraction or centring.
    // Second species 0, the empty site, is not counted.
    for (const BasisSite& b : L.Basis) {
        if (b.SpeciesA >= 1 && b.SpeciesA <= kCountedSpecies) ++counts[b.SpeciesA];
        if (b.SpeciesB >= 1 && b.SpeciesB <= kCountedSpecies) ++counts[b.SpeciesB];
    }
    // This must be noted before the next step, which fills an empty EDTFile with the composed name
    // and so hides who chose it. The name is composed even when no table is loaded.
    const bool userTable = L.EDTFile[0] != '\0'; // a table the user names
    if (L.EDTFile[0] == '\0') {
        ComposeDensityTableName(L.EDTFile, sizeof(L.EDTFile), counts, atoms);
    } else {
        size_t length = std::strlen(L.EDTFile);
        if (L.EDTFile[length - 1] == ' ') L.EDTFile[length - 1] = '\0'; // reader's blank
    }
    if (L.EDTCreate || needTables) {
        const std::string inputs = DensityInputs(crystal, counts, atoms);
        const std::string name = DensityTableName(L.EDTFile, inputs);
        const std::string path = std::string(DensityDirectory()) + name;
        const std::string plain = std::string(DensityDirectory()) + L.EDTFile;
        auto report = [&] {
            ReportOtherVariant(std::ifstream(plain + ".lit") ? plain + ".lit" : plain, path);
        };
        auto create = [&](const char* message) {
            report();
            // Sized only on first use, so runs that find all their tables cached never allocate
            // the slots, and later layers reuse them. It comes before Sources takes addresses in
            // the vector.
            if (slots.empty()) slots.resize(kRadialSlots);
            for (int i = 1; i <= kCountedSpecies; ++i)
                if (counts[i] > 0) ReadRadialTable(slots[size_t(i)], atoms, i);
            std::cerr << message << name << std::endl;
            CreateIADS(crystal.Density3D, crystal.LatticeParameter, Sources(crystal, slots),
                       path.c_str(), inputs);
        };
        // A forced creation skips the read altogether; otherwise a non-zero result from
        // ReadTable3D leads to the same computation. Only a table that was read needs the cell
        // edges set afterwards, since CreateIADS receives them as an argument.
        if (L.EDTCreate) {
            create("# Creating IADS in ");
        } else if (crystal.Density3D.ReadTable3D(name.c_str(), 1, inputs, userTable) != 0) {
            create("# Creating Isolate Atom Density Superposition in ");
        } else {
            crystal.Density3D.TakeExactSides(crystal.LatticeParameter);
        }
    }
}
} // namespace

void BuildLayers(TargetModel& target, const char* pictureFolder, int needTables, int verbose) {
    LayerParameterBlock& block = target.Extent;
    std::vector<Crystal>& crystals = target.Crystals;
    std::vector<LayerBlock>& layers = target.Layers;
    const std::vector<Atom>& atoms = target.Atoms;
    // The radial densities of the species, read when a density table is created (slot k:
    // species k; an unread slot evaluates to 0).
    std::vector<EDT1D> slots;
    // Start values beyond any real depth, so the first layer replaces both. With no layers they
    // remain, and the start lies above the end.
    block.TargetStart = 1e10;
    block.TargetEnd = -1e10;
    int n = 0;
    for (LayerBlock& L : layers) {
        ++n;
        ValidateLayer(L, n, int(atoms.size()));
        Crystal crystal(block.BuildFactor, block.InteractionRadius, L.LatticeParameter,
                        block.GhiLimit, block.SimultaneousDistance);
        block.TargetStart = std::min(block.TargetStart, L.XMin);
        block.TargetEnd = std::max(block.TargetEnd, L.XMax);
        // The sites are laid down in cell units, and SetLattice then converts the whole block to
        // Å, so every basis site has to be added before it.
        for (const BasisSite& b : L.Basis)
            crystal.MakeIt1(b.R.x, b.R.y, b.R.z, b.Type, b.SpeciesA, b.SpeciesB, b.FractionA);
        crystal.SetLattice(L.LatticeParameter.x, L.LatticeParameter.y, L.LatticeParameter.z,
                           L.Angles.x, L.Angles.y, L.Angles.z);
        if (verbose) {
            WriteLayerSummary(std::cout, L);
            std::cout << "    Cell volume        = " << crystal.Volume << " A^3" << std::endl;
            std::cout << "    Mean atomic radius = " << std::sqrt(crystal.MeanRadius2) << " A"
                      << std::endl;
            std::cout << "    Theorical density  = " << crystal.Density << " at/cm^3" << std::endl;
            std::cout << std::endl;
            char picture[300];
            // Folder "out" and layer 3 give out/Layer_03.xyz; an empty folder gives no leading
            // slash. The picture is taken before Finalize, which replaces the block in Sites by
            // the first environment.
            std::snprintf(picture, sizeof(picture), "%s%sLayer_%02d.xyz", pictureFolder,
                          pictureFolder[0] ? "/" : "", n);
            crystal.ShowToXMol(picture, atoms, target.Axes);
        }
        // Each call builds the environment of the next basis site, so keeping the order of Basis
        // makes Neighbors[k] belong to basis site k.
        for (const BasisSite& b : L.Basis) crystal.MakeNeighbors(b.R.x, b.R.y, b.R.z);
        crystal.Finalize(block.BuildFactor, block.InteractionRadius, L.LatticeParameter,
                         block.GhiLimit, block.SimultaneousDistance);

        // Has to follow Finalize, because both the inputs string and the density sources are taken
        // from the final contents of Sites.
        LoadDensityTable(crystal, L, atoms, slots, needTables);
        // Crystals are appended in layer order, so crystal and layer indices agree provided the
        // list was empty on entry.
        crystals.push_back(std::move(crystal));
    }
    if (verbose) {
        std::cout << "    Front surface at " << block.TargetStart << " A" << std::endl;
        std::cout << "    Back surface at " << block.TargetEnd << " A" << std::endl;
        std::cout << std::endl;
    }
}
