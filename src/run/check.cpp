/*
 * Loads a parameter file with the run's own loader, prints what it would simulate and times the
 * engine briefly to estimate the duration. CheckParameterFile drives the sequence: loading, layer
 * validation, model selection and the table check come before the report, so a file that fails
 * them ends the process without one. The print functions then read the filled Simulation. The list
 * from TablesToMake serves twice, to prove that uncached tables can be made and to decide whether
 * timing is possible. The timing runs in a forked child, which reloads the file into its own copy
 * of the Simulation and sends one double per block through a pipe.
 */
#include "run/check.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "density/edt3d.h"
#include "engine/tables.h"
#include "engine/trajectory.h"
#include "input/initialize.h"
#include "input/keywords.h"
#include "interaction/ssf.h"
#include "interaction/table3d.h"
#include "run/blocks.h"
#include "run/local_run.h"
#include "stopping/local.h"
#include "stopping/models.h"
#include "stopping/nonlocal.h"
#include "structure/atom.h"
#include "structure/basis_site.h"
#include "structure/elements.h"
#include "structure/layers.h"
#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/constants.h"
#include "support/directories.h"
#include "support/fatal.h"
#include "support/warning.h"

namespace {
constexpr double kGramsPerAmu = 1.66053906660e-24; // g, CODATA 2018
// An ångström is 1e-8 cm, so its cube is 1e-24 cm3.
constexpr double kCm3PerA3 = 1e-24;
// The clock is read after each ion, so a slow ion can carry a block past this limit.
constexpr double kTimingSeconds = 0.5; // engine time measured per block, at most
constexpr int kTimingIons = 200;       // ions measured per block, at most

// Indexed by the code that ScreeningCodeOf returns, so the order must follow those codes. There
// are seven entries, which is why PrintPhysics skips codes above 6 before it looks a name up.
const char* const kScreeningNames[] = {"universal (ZBL)",
                                       "file with derivative",
                                       "Thomas-Fermi",
                                       "Moliere",
                                       "Lenz-Jensen",
                                       "Bohr",
                                       "file without derivative"};

// A species that is not in the atom list prints as a question mark instead of dereferencing a null
// pointer.
const char* Symbol(const Simulation& sim, int species) {
    const Atom* atom = FindSpecies(sim.Model.Atoms, species);
    return atom ? atom->GetSymbol() : "?";
}

// The unit is chosen from the unrounded value, then four significant digits are kept: 2500 eV
// prints as "2.5 keV", while 999999 eV is still below the MeV limit and prints as "1000 keV".
std::string Energy(double eV) {
    char text[64];
    if (eV >= 1e6) {
        std::snprintf(text, sizeof(text), "%.4g MeV", eV * 1e-6);
    } else if (eV >= 1e3) {
        std::snprintf(text, sizeof(text), "%.4g keV", eV * 1e-3);
    } else {
        std::snprintf(text, sizeof(text), "%.4g eV", eV);
    }
    return text;
}

std::string Duration(double seconds) {
    char text[64];
    if (seconds < 90) {
        std::snprintf(text, sizeof(text), "%.0f s", std::max(seconds, 1.0));
    } else if (seconds < 5400) {
        std::snprintf(text, sizeof(text), "%.0f min", seconds / 60);
    } else {
        std::snprintf(text, sizeof(text), "%.1f h", seconds / 3600);
    }
    return text;
}

// Atoms per cell of a layer by species (a mixed site counts by its fractions; an empty site
// counts for nothing), and the cell volume in Å³.
void CellContents(const LayerBlock& L, double* atoms, double& volume) {
    // Species are numbered from 1 and slot 0 stays unused, so callers must pass an array of
    // N_ATOMS + 1 entries.
    for (int s = 0; s <= N_ATOMS; ++s) atoms[s] = 0.0;
    for (const auto& b : L.Basis) {
        const Vector* offsets = nullptr;
        // The site itself plus one copy per centring offset: a type with three offsets gives 4
        // atoms per listed site.
        const int copies = 1 + CentringOffsets(b.Type, &offsets);
        // The two species of a mixed site share its copies: with 4 copies and FractionA 0.25, A
        // gains 1 atom and B gains 3. A species number of 0 fails the range test and adds nothing.
        if (b.SpeciesA >= 1 && b.SpeciesA <= N_ATOMS) atoms[b.SpeciesA] += copies * b.FractionA;
        if (b.SpeciesB >= 1 && b.SpeciesB <= N_ATOMS)
            atoms[b.SpeciesB] += copies * (1.0 - b.FractionA);
    }
    const double ca = std::cos(L.Angles.x * phys::kDegToRad),
                 cb = std::cos(L.Angles.y * phys::kDegToRad),
                 cg = std::cos(L.Angles.z * phys::kDegToRad);
    // Volume of a general oblique cell. With three right angles the cosines vanish and the root is
    // 1, leaving the product of the edges; with one angle of 120 degrees and two of 90 the root is
    // sqrt(1 - 0.25) = 0.866.
    volume = L.LatticeParameter.x * L.LatticeParameter.y * L.LatticeParameter.z *
             std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

void PrintSpecies(const Simulation& sim) {
    if (!sim.NameExpansion.empty()) {
        // Each short form of the file, and what it was written out as.
        std::cout << "Names\n";
        // The first two characters of each line are dropped below, so each line of NameExpansion
        // must hold at least two; substr throws when its start lies past the end.
        std::string line;
        for (std::istringstream in(sim.NameExpansion); std::getline(in, line);)
            std::cout << "  " << line.substr(2) << "\n";
        std::cout << "\n";
    }
    std::cout << "Species\n";
    // Counts from 1 in list order, because 0 stands for an empty site in the layers and for the
    // end of a projectile list in the blocks.
    int n = 1;
    for (auto a = sim.Model.Atoms.begin(); a != sim.Model.Atoms.end(); ++a, ++n) {
        char line[200];
        std::snprintf(line, sizeof(line),
                      "  %2d  %-2s  Z = %3d  %g amu, Debye temperature %g K%s\n", n, a->Symbol,
                      a->Z, a->W, a->TDebye, a->TDebye <= 0 ? " (does not vibrate)" : "");
        std::cout << line;
    }
}

void PrintLayers(const Simulation& sim) {
    std::cout << "\nTarget (depths in nm from the surface)\n";
    int n = 1;
    for (auto node = sim.Model.Layers.begin(); node != sim.Model.Layers.end(); ++node, ++n) {
        const LayerBlock& L = *node;
        // Indexed by the layer's Amorphous value clamped to 0..2, so a negative value reads as
        // crystal and a value above 2 as amorphous.
        static const char* const kinds[] = {"crystal", "polycrystal (orientation drawn per ion)",
                                            "amorphous"};
        char range[80];
        // Depths are held in ångström, so 1e8 is 1 cm; a layer reaching that far is shown as
        // having no lower end.
        if (L.XMax >= 1e8) {
            std::snprintf(range, sizeof(range), "from %g nm on", L.XMin * phys::kNmPerAngstrom);
        } else {
            std::snprintf(range, sizeof(range), "%g to %g nm", L.XMin * phys::kNmPerAngstrom,
                          L.XMax * phys::kNmPerAngstrom);
        }
        std::cout << "  Layer " << n << ": " << range << ", "
                  << kinds[std::min(std::max(L.Amorphous, 0), 2)] << "\n";
        char cell[200];
        std::snprintf(cell, sizeof(cell),
                      "    cell %g x %g x %g A, angles %g %g %g degrees; %d basis sites\n",
                      L.LatticeParameter.x, L.LatticeParameter.y, L.LatticeParameter.z, L.Angles.x,
                      L.Angles.y, L.Angles.z, int(L.Basis.size()));
        std::cout << cell;
        int site = 1;
        for (auto b = L.Basis.begin(); b != L.Basis.end(); ++b, ++site) {
            const BasisSite& s = *b;
            char text[200];
            // Below 1 the site is shared, and the rest goes to species B or stays empty: FractionA
            // 0.3 with SpeciesB 0 prints 30% of A and 70% empty.
            if (s.FractionA < 1.0) {
                std::snprintf(text, sizeof(text), "%s %g%% / %s %g%%", Symbol(sim, s.SpeciesA),
                              100 * s.FractionA,
                              s.SpeciesB == 0 ? "empty" : Symbol(sim, s.SpeciesB),
                              100 * (1 - s.FractionA));
            } else {
                std::snprintf(text, sizeof(text), "%s", Symbol(sim, s.SpeciesA));
            }
            std::string centring = CellTypeName(s.Type);
            // The cast matters because tolower is undefined for negative values, which a plain
            // char can hold.
            for (char& c : centring) c = char(std::tolower(static_cast<unsigned char>(c)));
            char line[300];
            std::snprintf(line, sizeof(line), "    site %d: %s at %g %g %g, %s\n", site, text,
                          s.R.x, s.R.y, s.R.z, centring.c_str());
            std::cout << line;
        }
        double atoms[N_ATOMS + 1], volume;
        CellContents(L, atoms, volume);
        double count = 0.0, mass = 0.0;
        std::string composition;
        for (int s = 1; s <= N_ATOMS; ++s) {
            // Besides keeping absent species out of the composition, this limits the unchecked
            // FindSpecies lookup below to species that occupy a site; each of those must be in the
            // atom list.
            if (atoms[s] <= 0.0) continue;
            count += atoms[s];
            mass += atoms[s] * FindSpecies(sim.Model.Atoms, s)->W;
            char part[64];
            std::snprintf(part, sizeof(part), "%s%s %g", composition.empty() ? "" : ", ",
                          Symbol(sim, s), atoms[s]);
            composition += part;
        }
        char density[300];
        // Both densities divide by the cell volume in cm3. Silicon with 8 atoms of 28.086 amu in a
        // cube of 5.431 A has 160.19 A3, which gives 4.994e+22 atoms/cm3 and 2.329 g/cm3.
        std::snprintf(density, sizeof(density),
                      "    %g atoms per cell (%s): %.4g atoms/cm3, %.4g g/cm3\n", count,
                      composition.c_str(), count / (volume * kCm3PerA3),
                      mass * kGramsPerAmu / (volume * kCm3PerA3));
        std::cout << density;
    }
}

void PrintPhysics(const Simulation& sim) {
    std::cout << "\nPhysics\n";
    // The selectors work on local copies of the names, so whatever they do to the buffers leaves
    // the settings in sim as they were.
    char stopping[80], ionization[80];
    std::snprintf(stopping, sizeof(stopping), "%s", sim.Run.Stopping);
    std::snprintf(ionization, sizeof(ionization), "%s", sim.Run.Ionization);
    const int s = SelectStoppingModel(stopping, 0), i = SelectIonizationModel(ionization, 0);
    std::cout << "  electronic stopping: " << StoppingModels[s].Name << " ("
              << StoppingModels[s].Description << "), ionization " << IonizationModels[i].Name
              << ", local and non-local\n";
    std::cout << "  screening:";
    // Pairs are ordered, so A-B and B-A are looked up separately, while the set merges species
    // that share an atomic number and would otherwise print the same pair twice.
    std::set<std::pair<int, int>> pairs;
    for (const auto& a : sim.Model.Atoms)
        for (const auto& b : sim.Model.Atoms) pairs.insert({a.Z, b.Z});
    bool special = false;
    for (const auto& p : pairs) {
        const unsigned code = ScreeningCodeOf(sim.Tables.Nuclear.Screening, p.first, p.second);
        // Universal pairs are covered by the closing phrase, and codes without an entry in
        // kScreeningNames must not reach the lookup below.
        if (code == kUniversal || code > 6) continue;
        std::cout << (special ? "," : "") << " " << ElementSymbol(p.first) << "-"
                  << ElementSymbol(p.second) << " " << kScreeningNames[code];
        special = true;
    }
    std::cout << (special ? "; other pairs universal (ZBL)\n"
                          : " universal (ZBL) for every pair\n");
    std::cout << "  calibration: "
              << (sim.Run.Calibration ? "on (single partners where an amorphous medium is drawn "
                                        "anew at each step, each atom seen with its own "
                                        "neighbours; see docs/validation.md)"
                                      : "off (the model of version 1.1)");
    const int layers = int(sim.Model.Layers.size());
    for (int l = 0; l < layers; ++l)
        for (int s = 1; s <= int(sim.Model.Atoms.size()) && s <= N_ATOMS; ++s) {
            // ElectronicScaleFor must set this on each call, since strcmp reads it straight away.
            // The word "none" means that there is no scale to report. The layer index passed is
            // 0-based, the printed one 1-based.
            const char* source = nullptr;
            const double scale = ElectronicScaleFor(sim.Model, sim.Run, l, s, &source);
            if (std::strcmp(source, "none") == 0) continue;
            std::cout << "\n    electronic stopping of " << Symbol(sim, s) << " in layer " << l + 1
                      << " scaled by " << scale << " (" << source << ")";
        }
    std::cout << "\n";
    std::cout << "  amorphous layers: "
              << "a random medium of their composition and density: "
              << RandomMediumLayers(sim.Run, sim.Model) << " (RandomMedium "
              << RandomMediumWord(sim.Run.RandomMedium)
              << (sim.Run.RandomMedium == kMediumForCompounds ? ": those of more than one element"
                                                              : "")
              << "); others a crystal turned at random at every step"
              << "\n";
    std::cout << "  thermal vibrations: " << (sim.Run.Therm ? "on (Debye model)" : "off") << "\n";
    std::cout << "  followed: "
              << (sim.Run.LevelOfSimulation == 1 ? "the projectile only (damage by Kinchin-Pease)"
                                                 : "the projectile and every recoil (full cascade)")
              << "\n";
    char damage[700];
    std::snprintf(
        damage, sizeof(damage),
        "  damage: displacement energy %g eV, recombination %g, amorphous at %g "
        "defects/cm3%s%s\n",
        sim.Run.DisplacementEnergy, sim.Run.RecombinationFactor, sim.Run.AmorphizationDensity,
        sim.Run.PreviousDamageFile[0] ? ", starting from " : "", sim.Run.PreviousDamageFile);
    std::cout << damage;
}

void PrintBlocks(const Simulation& sim) {
    std::cout << "\nSimulations (" << int(sim.Simulations.size()) << " block"
              << (int(sim.Simulations.size()) > 1 ? "s" : "") << ")\n";
    // The zone number outlives the loop pass, because a dose zone is recognised by the blocks
    // before it as well as by its own setting.
    int n = 1, zone = 0;
    for (auto node = sim.Simulations.begin(); node != sim.Simulations.end(); ++node, ++n) {
        const SimulationBlock& b = *node;
        const std::vector<int> species = ProjectileSpecies(b);
        // The molecule's atoms share the energy by mass: each atom of the list counts (BF2: B
        // and two F), not each species once.
        double massSum = 0.0;
        // Counts atoms per species of this block, which tells a molecule with two equal atoms from
        // a single atom; species alone lists such a pair once.
        int atomsOf[N_ATOMS + 1] = {};
        for (int p : b.Projectiles) {
            // The projectile list ends at its first 0.
            if (p == 0) break;
            massSum += FindSpecies(sim.Model.Atoms, p)->W;
            ++atomsOf[p];
        }
        std::string atoms;
        for (int p : species) {
            if (atomsOf[p] == 0) continue; // the default species of an empty list
            // All atoms of a molecule move at one speed, so energy divides by mass: BF2 at 49 keV
            // with masses 11 and 19 has a sum of 49, giving boron 11 keV and each fluorine 19 keV.
            atoms += std::string(atoms.empty() ? "" : ", ") + Symbol(sim, p) + " " +
                     Energy(b.ENERGY * FindSpecies(sim.Model.Atoms, p)->W / massSum);
            if (atomsOf[p] > 1) atoms += " each (" + std::to_string(atomsOf[p]) + " atoms)";
        }
        std::cout << "  Block " << n << ": " << Energy(b.ENERGY);
        // The second test catches molecules made of one element. For an empty list the count is 0,
        // so the default species prints as a plain atom.
        if (species.size() > 1 || atomsOf[species[0]] > 1)
            std::cout << " molecule (" << atoms << ")";
        else
            std::cout << " " << Symbol(sim, species[0]);
        char line[300];
        if (b.Miller != 0) {
            std::snprintf(line, sizeof(line), ", direction %g %g %g", b.DIR.x, b.DIR.y, b.DIR.z);
        } else {
            std::snprintf(line, sizeof(line), ", tilt %g, twist %g degrees", b.Tha, b.Phi);
        }
        std::cout << line;
        if (b.Divergence > 0) std::cout << ", divergence " << b.Divergence << " degrees";
        std::snprintf(line, sizeof(line), "\n    %g atoms/cm2", b.Dose);
        std::cout << line;
        // A block with DoseSplitting 0 that follows split ones is still the last zone of their
        // series, and it resets the counter afterwards. Settings 1, 1, 0, 0 print zones 1, 2, 3
        // and then no zone.
        const bool inZone = b.DoseSplitting == 1 || zone > 0;
        if (inZone) std::cout << " (dose zone " << ++zone << ")";
        if (b.DoseSplitting == 0) zone = 0;
        std::snprintf(line, sizeof(line), ", %d ions, %g K", b.NumberOfImplants, b.Temperature);
        std::cout << line;
        if (b.RareEvent > 0)
            std::cout << ", rare-event splitting over " << b.RareEvent << " decades";
        std::cout << "\n";
    }
    (void)sim;
}

// Follows symbolic links and accepts regular files only, so a folder of that name does not count.
// A failing stat, whatever its cause, reads as absent, and whether the file can be opened is not
// tested.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// The density tables of the layers not cached yet (with the radial densities they are made
// from); `target` gets the species of the layers' sites.
void DensityTablesToMake(const Simulation& sim, std::set<int>& target,
                         std::vector<TableToMake>& missing) {
    int layerIndex = 0;
    for (auto l = sim.Model.Layers.begin(); l != sim.Model.Layers.end(); ++l, ++layerIndex) {
        // Counts listed sites, without fractions or centring copies; a mixed site adds one to both
        // of its species. These counts go into the composed table name and select the radial
        // densities.
        int counts[N_ATOMS + 1] = {};
        for (const auto& b : l->Basis) {
            // The species are collected before the cache test can skip the layer, because the
            // caller needs the sites of cached layers too for its nuclear and local tables.
            if (b.SpeciesA > 0) target.insert(b.SpeciesA);
            if (b.SpeciesB > 0) target.insert(b.SpeciesB);
            if (b.SpeciesA >= 1 && b.SpeciesA <= N_ATOMS) ++counts[b.SpeciesA];
            if (b.SpeciesB >= 1 && b.SpeciesB <= N_ATOMS) ++counts[b.SpeciesB];
        }
        char name[256];
        // A file named in the parameters takes precedence over the composed name, and one trailing
        // space is cut from it so that the path matches the file on disk.
        if (l->EDTFile[0]) {
            std::snprintf(name, sizeof(name), "%s", l->EDTFile);
            size_t length = std::strlen(name);
            if (length && name[length - 1] == ' ') name[length - 1] = '\0';
        } else {
            ComposeDensityTableName(name, sizeof(name), counts, sim.Model.Atoms);
        }
        TableToMake density;
        density.Path = std::string(DensityDirectory()) + name;
        // A forced recomputation is listed even when the file exists. Otherwise either form, with
        // the .lit ending or without it, is enough to leave the layer out.
        if (l->EDTCreate) {
            density.Shown = "the density table of layer " + std::to_string(layerIndex + 1) +
                            " (EDTCreate recomputes it)";
        } else if (Exists(density.Path + ".lit") || Exists(density.Path)) {
            continue;
        }
        for (int s = 1; s <= N_ATOMS; ++s)
            if (counts[s] > 0) {
                // Radial densities are named by atomic number with at least two digits: Z = 5
                // gives N05.den.
                char radial[32];
                std::snprintf(radial, sizeof(radial), "N%02d.den",
                              FindSpecies(sim.Model.Atoms, s)->Z);
                density.Radial.push_back(radial);
            }
        missing.push_back(density);
    }
}

std::vector<TableToMake> TablesToMake(const Simulation& sim, int stoppingModel,
                                      int ionizationModel) {
    std::vector<TableToMake> missing;
    StoppingChoice choice;
    choice.Stopping = stoppingModel;
    choice.Ionization = ionizationModel;
    // The species of the run as the nuclear tables know them.
    TBL tables;
    // The table names and input stamps below are derived from this local object, so it needs the
    // run's screening choice and species before the first PairTableBase call.
    tables.Screening = sim.Tables.Nuclear.Screening;
    tables.SetSpecies(sim.Model.Atoms);
    // Moving species: the projectiles, and with the whole cascade every target species.
    std::set<int> moving, target;
    for (const auto& node : sim.Simulations)
        for (int p : ProjectileSpecies(node)) moving.insert(p);
    DensityTablesToMake(sim, target, missing);
    // Has to follow DensityTablesToMake, which fills target. When recoils are followed, target
    // atoms move as well and need tables of their own.
    if (sim.Run.LevelOfSimulation != 1) moving.insert(target.begin(), target.end());
    char name[512];
    // One nuclear and one local table per ordered pair of mover and target. Boron into silicon
    // needs B-Si alone when just the projectile is followed; the full cascade adds Si-Si.
    for (int a : moving)
        for (int b : target) {
            const std::string base = PairTableBase(tables, a, b),
                              inputs = NuclearInputs(tables, a, b);
            const int ZA = FindSpecies(sim.Model.Atoms, a)->Z,
                      ZB = FindSpecies(sim.Model.Atoms, b)->Z;
            // A table counts as cached when either format was made from the same inputs; a file of
            // the right name with other inputs is listed again.
            if (!CacheHolds(base + ".lit", inputs) && !CacheHolds(base + ".dat", inputs)) {
                TableToMake nuclear;
                nuclear.Path = base + ".dat";
                // An empty path here makes CheckTablesCanBeMade skip its screening test.
                nuclear.Screening = ScreeningFilePath(
                    ZA, ZB, ScreeningCodeOf(sim.Tables.Nuclear.Screening, ZA, ZB));
                missing.push_back(nuclear);
            }
            LocalTableName(name, sizeof(name), ZA, ZB);
            // No source files are given, so for this table CheckTablesCanBeMade tests nothing but
            // the folder.
            if (!CacheHolds(name, LocalInputs(ZA, ZB)))
                missing.push_back(TableToMake{name, "", {}, ""});
        }
    // Layers and blocks with the same RS0 lead to the same table name, so the set lists each such
    // table once.
    std::set<std::string> nonLocal;
    for (const auto& block : sim.Simulations)
        for (int layer = 0; layer < int(sim.Model.Layers.size()) && layer < kMaxLayers; ++layer) {
            // RS0 is part of the choice from which both the name and the inputs are formed, so it
            // must be set before either call. The target species plays no part in these tables.
            choice.RS0 = block.RS0[layer];
            for (int a : moving) {
                const int Z = FindSpecies(sim.Model.Atoms, a)->Z;
                NonLocalTableName(name, sizeof(name), Z, choice);
                if (!CacheHolds(name, NonLocalInputs(Z, choice))) nonLocal.insert(name);
            }
        }
    for (const std::string& path : nonLocal) missing.push_back(TableToMake{path, "", {}, ""});
    return missing;
}

std::vector<std::string> MissingTables(const Simulation& sim, int stoppingModel,
                                       int ionizationModel) {
    std::vector<std::string> paths;
    // A density table that is recomputed on request goes by its description, since its path alone
    // would suggest that the file is absent.
    for (const TableToMake& t : TablesToMake(sim, stoppingModel, ionizationModel))
        paths.push_back(t.Shown.empty() ? t.Path : t.Shown);
    return paths;
}

void CheckTablesCanBeMade(const std::vector<TableToMake>& tables) {
    for (const TableToMake& t : tables) {
        for (const std::string& radial : t.Radial) {
            std::string searched;
            const std::string path = RadialTablePath(radial, &searched);
            // A non-empty list of searched places means that the lookup failed; otherwise the
            // returned path must still be a regular file. The message then shows whichever of the
            // two applies.
            if (!searched.empty() || !Exists(path))
                Fatal(ExitCode::kCannotOpen,
                      "# Error: the density table %s is computed from the radial density %s, "
                      "which is in none of: %s",
                      t.Path.c_str(), radial.c_str(),
                      searched.empty() ? path.c_str() : searched.c_str());
        }
        if (!t.Screening.empty() && !Exists(t.Screening))
            Fatal(ExitCode::kCannotOpen,
                  "# Error: the nuclear table %s is computed from the screening file %s "
                  "(SpecificPotential), which cannot be read",
                  t.Path.c_str(), t.Screening.c_str());
        const size_t slash = t.Path.rfind('/');
        // The slash is kept, so a table directly under the root gives "/" and not an empty name. A
        // path without any slash means the current folder.
        const std::string folder = slash == std::string::npos ? "." : t.Path.substr(0, slash + 1);
        std::string why;
        // Radial densities mark a density table, so they decide which environment variable the
        // message tells the user to change.
        if (!FolderWritable(folder, why))
            Fatal(ExitCode::kCannotWrite,
                  "# Error: the table %s is not cached yet and its folder cannot be written (%s): "
                  "make it writable, or point %s at a folder that is",
                  t.Path.c_str(), why.c_str(), t.Radial.empty() ? "TABLES3DDIR" : "EDTDIR");
    }
}

void PrintTableList(std::ostream& os, const std::vector<std::string>& tables, const char* prefix) {
    for (size_t i = 0; i < tables.size() && i < 8; ++i) os << prefix << tables[i] << "\n";
    if (tables.size() > 8) os << prefix << "...\n";
}

namespace {

// Seconds per ion of each block, measured in a child process that sets up as a slave (it reads
// the cached tables; it computes none: where it would, it says which and ends) and runs a few
// ions of every block with its output thrown away. Empty when the child did not finish;
// `missing` then names a table that is not cached, if that was why.
// The timing child: reads the file again (its output to /dev/null, its messages to `messages`)
// and writes the seconds per ion of every block to `results`; computes no table.
[[noreturn]] void TimeInChild(Simulation& sim, const char* parameterFile, const int fds[2],
                              const int messages[2]) {
    // The child keeps just the write ends; the parent reads from the other two.
    close(fds[0]);
    close(messages[0]);
    const int null = open("/dev/null", O_WRONLY);
    // Standard output is discarded so that the second loading does not print into the report, and
    // standard error goes to the parent, which searches it for the name of an uncached table.
    dup2(null, STDOUT_FILENO);
    dup2(messages[1], STDERR_FILENO);
    // Must precede the loading and the block starts, so that a table lookup there cannot begin a
    // long computation.
    ForbidTableComputation();
    std::string file = parameterFile;
    ResetWarnings();
    ResetRun(sim); // the parent's lists: read again from the file
    SetDefaults(sim);
    std::string program = "zorbex";
    char* argv[] = {program.data(), file.data(), nullptr};
    const ParameterSet set = ParametersOf(sim);
    LoadParameters(set, 2, argv, false, true); // judged by the parent
    sim.Run.Verbose = 0;                       // no lattice pictures: nothing is written
    InitializeRun(set, sim.Tables, sim.Ion, sim.Engine, sim.Output.Windows, parameterFile, 1, 0);
    const Transport transport = TransportOf(sim);
    int index = 0;
    for (auto node = sim.Simulations.begin(); node != sim.Simulations.end(); ++node, ++index) {
        SimulationBlock block = *node;
        BeginSimulationBlock(sim, block, index); // reads the block's tables
        SimulateIon(transport);                  // the first ion's start-up
        const auto start = std::chrono::steady_clock::now();
        int ions = 0;
        double seconds = 0.0;
        // Stops at whichever limit comes first: ions of 10 ms end after about 50 at half a second,
        // ions of 1 ms after 200 at 0.2 s. Since seconds starts at 0, one ion is run at least and
        // the division below has a nonzero count.
        while (ions < kTimingIons && seconds < kTimingSeconds) {
            SimulateIon(transport);
            ++ions;
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const double perIon = seconds / ions;
        // A write this small is atomic on a pipe, so the parent receives each double whole. The
        // order of the values is the order of the blocks.
        if (write(fds[1], &perIon, sizeof perIon) != sizeof perIon) _exit(1);
    }
    // Leaves without running exit handlers or flushing stream buffers that were inherited from the
    // parent.
    _exit(0);
}

std::vector<double> TimeBlocks(Simulation& sim, const char* parameterFile, std::string& missing) {
    int fds[2], messages[2];
    if (pipe(fds) != 0) return {};
    if (pipe(messages) != 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    // Buffers are emptied before the fork, because the child would otherwise inherit a copy of the
    // pending text and could write it a second time.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        TimeInChild(sim, parameterFile, fds, messages);
    }
    // The parent must give up its own copies of the write ends; while they are open, the reads
    // would not report end of file when the child exits, and the loop below could not finish.
    close(fds[1]);
    close(messages[1]);
    std::vector<double> perIon;
    std::string said, pending;
    const auto start = std::chrono::steady_clock::now();
    bool open[2] = {true, true};
    // Both pipes are drained together. Reading the results first and the messages later could
    // stall the child on a full message pipe.
    while (open[0] || open[1]) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {messages[0], POLLIN, 0}};
        if (poll(p, 2, 1000) > 0) {
            if (p[0].revents) {
                double value;
                // Anything short of a whole double, including the 0 bytes at end of file, ends the
                // results.
                if (read(fds[0], &value, sizeof value) == sizeof value) {
                    perIon.push_back(value);
                } else {
                    open[0] = false;
                }
            }
            if (p[1].revents) {
                char text[4096];
                const ssize_t n = read(messages[0], text, sizeof text);
                if (n > 0)
                    said.append(text, size_t(n));
                else
                    open[1] = false;
            }
            continue;
        }
        // Tested when a one-second poll brings nothing, with the time counted from the start of
        // the loop. A killed child has no normal exit status, so the checks after waitpid return
        // an empty result.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
            kill(child, SIGKILL);
            break;
        }
    }
    close(fds[0]);
    close(messages[0]);
    int status = 0;
    // Collects the exit status and keeps the finished child from staying behind as a zombie.
    waitpid(child, &status, 0);
    const size_t at = said.find("# not cached: ");
    // The marker is 14 characters long, and the name runs from there to the end of the line.
    // Without a newline the length becomes huge and substr takes the rest of the text.
    if (at != std::string::npos) missing = said.substr(at + 14, said.find('\n', at) - at - 14);
    // The timings count only after a normal exit with status 0 and with one value per block, as
    // PrintEstimate indexes them by block without a further check.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        int(perIon.size()) != int(sim.Simulations.size()))
        return {};
    return perIon;
}

void PrintEstimate(Simulation& sim, const char* parameterFile) {
    std::cout << "\nRun time\n";
    char stopping[80], ionization[80]; // the keywords' words, as the run will select them
    std::snprintf(stopping, sizeof(stopping), "%s", sim.Run.Stopping);
    std::snprintf(ionization, sizeof(ionization), "%s", sim.Run.Ionization);
    const std::vector<std::string> missing =
        MissingTables(sim, SelectStoppingModel(stopping, 0), SelectIonizationModel(ionization, 0));
    // The child may not compute tables, so timing is pointless while any is known to be absent.
    if (!missing.empty()) {
        std::cout << "  no estimate: " << missing.size() << " table"
                  << (missing.size() > 1 ? "s are" : " is") << " not cached yet (the run computes "
                  << (missing.size() > 1 ? "them" : "it") << " first, seconds each):\n";
        PrintTableList(std::cout, missing, "    ");
        return;
    }
    std::string notCached;
    const std::vector<double> perIon = TimeBlocks(sim, parameterFile, notCached);
    if (perIon.empty()) {
        // The list above can be empty and the child still refuse a table, since density tables are
        // checked there by name and not by their inputs.
        if (!notCached.empty()) {
            std::cout << "  no estimate: a table is not cached yet (the run computes it first): "
                      << notCached << "\n";
        } else {
            std::cout << "  no estimate: the short timing of the engine did not finish\n";
        }
        return;
    }
    double total = 0.0;
    int n = 0;
    // Blocks add up, since one process runs them in turn: 10000 ions at 0.002 s and 30000 at 0.01
    // s make 20 + 300 = 320 s, printed as "5 min".
    for (auto node = sim.Simulations.begin(); node != sim.Simulations.end(); ++node, ++n)
        total += perIon[size_t(n)] * node->NumberOfImplants;
    std::cout << "  about " << Duration(total)
              << " of simulation in one process (from a short timing of every block); with N "
                 "slaves about 1/N of it\n";
}
} // namespace

int CheckParameterFile(Simulation& sim, const char* parameterFile, bool lenient) {
    std::cout << "# Checking " << parameterFile << "\n";
    // Defaults go in before the file is read, so that a keyword it leaves out keeps its default
    // value.
    SetDefaults(sim);
    // The loader takes arguments in the form of main, as writable strings ending with a null
    // pointer; these two strings own that storage and must outlive the call.
    std::string program = "zorbex", file = parameterFile;
    char* argv[] = {program.data(), file.data(), nullptr};
    LoadParameters(ParametersOf(sim), 2, argv, false, lenient);
    int n = 1;
    for (auto node = sim.Model.Layers.begin(); node != sim.Model.Layers.end(); ++node, ++n)
        ValidateLayer(*node, n, int(sim.Model.Atoms.size()), true);
    char stopping[80], ionization[80];
    std::snprintf(stopping, sizeof(stopping), "%s", sim.Run.Stopping);
    std::snprintf(ionization, sizeof(ionization), "%s", sim.Run.Ionization);
    const int stoppingModel = SelectStoppingModel(stopping, 0); // ends the run on an unknown name
    const int ionizationModel = SelectIonizationModel(ionization, 0);
    // Every file the run reads or writes before its first ion.
    CheckTablesCanBeMade(TablesToMake(sim, stoppingModel, ionizationModel));
    // Read after the last check, so that warnings raised by the layer validation and the model
    // selection are counted as well.
    const int warnings = WarningCount();
    std::cout << "# The file can run";
    if (warnings > 0)
        std::cout << ", with " << warnings << " warning" << (warnings > 1 ? "s" : "") << " (above)";
    std::cout << ".\n\n";
    PrintSpecies(sim);
    PrintLayers(sim);
    PrintPhysics(sim);
    PrintBlocks(sim);
    std::cout << "\nOutput: " << sim.Output.Directory << "/ (--check writes nothing)\n";
    // Comes last because it takes up to about half a second per block, or longer for slow ions;
    // the flush before its fork puts the finished report on the screen first.
    PrintEstimate(sim, parameterFile);
    std::cout.flush();
    // The lists are released after the last function that reads them.
    ResetRun(sim);
    return 0;
}
