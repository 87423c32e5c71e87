// The target: a stack of layers along the depth axis, each turned into a Crystal with its
// electron density table.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "structure/atom.h"
#include "structure/basis_site.h"
#include "structure/crystal.h"

// Layer kinds (LayerBlock::Amorphous).
enum LayerKind : int { kCrystalline = 0, kPolycrystalline = 1, kAmorphousLayer = 2 };

struct LayerBlock {
    Vector LatticeParameter{5.431, 5.431, 5.431}; // cell edges, Å
    Vector Angles{90.0, 90.0, 90.0};              // alpha, beta, gamma, degrees
    int Amorphous = kCrystalline;
    double XMin = 0.0;      // depth where the layer begins, Å
    double XMax = 1e9;      // depth where it ends, Å
    char EDTFile[256] = ""; // density table name (composed by the builder when empty)
    char Material[64] = ""; // the library's name when a short form made the layer (else empty)
    int EDTCreate = 0;      // non-zero: create the density table even if a file exists
    std::vector<BasisSite> Basis;
};

// What the builder reads (the first four) and writes (the depth range of the target).
struct LayerParameterBlock {
    double BuildFactor = 0.5; // block size value handed to each Crystal (1.5 at set-up)
    double InteractionRadius = 2.7155;
    double GhiLimit = 0.1;
    double SimultaneousDistance = 0.5;
    double TargetEnd = 0.0;   // largest XMax, Å
    double TargetStart = 0.0; // smallest XMin, Å
};

// The cell edges a layer may have, Å: beyond those of solids (about 2.5 to 30 Å) with room.
constexpr double kSmallestCellEdge = 1.0;
constexpr double kLargestCellEdge = 50.0;

// Ends the run (exit 505) with a line naming layer `number` when it cannot be built: no basis
// site (when `requireBasis`), a centring type outside 1..6, a cell edge outside
// kSmallestCellEdge..kLargestCellEdge, an angle ≤ 0, a basis species outside 1..speciesCount.
void ValidateLayer(const LayerBlock& layer, int number, int speciesCount, bool requireBasis = true);

// What the density table of a built crystal is computed from: its cell, the sites of its
// environment (positions, atomic numbers, fractions) and a checksum of the radial table of
// every species counted in `counts` (entries 1..10).
std::string DensityInputs(const Crystal& crystal, const int* counts,
                          const std::vector<Atom>& atoms);

// The layer summary (also used by the parameter echo).
void WriteLayerSummary(std::ostream& os, const LayerBlock& layer);

// Greatest common divisor of non-negative integers; gcd(a, 0) = a.
int gcd(int a, int b);

// The density table name of a layer without EDTFile: "EDT_" and the species symbols with their
// reduced counts (EDT_Si, EDT_GaAs, EDT_Ga2As); `counts` has entries 1..10.
void ComposeDensityTableName(char* name, size_t size, const int* counts,
                             const std::vector<Atom>& atoms);
