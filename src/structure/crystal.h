// The explicit atomic model of one layer: a block of lattice sites generated from the cell and
// basis, the environment of each basis site sorted by distance, and the candidate search that
// picks, among the (thermally displaced) environment atoms, the collision partners ahead of a
// moving particle.
#pragma once

#include <vector>

#include "density/edt3d.h"
#include "structure/atom.h"
#include "structure/particle.h"
#include "structure/site.h"
#include "structure/thermal.h"
#include "support/frame.h"
#include "support/library_rand.h"
#include "support/random.h"

constexpr int kMaxBasisSites = 30;      // basis sites and environments per crystal
constexpr double kNearAtomRadius = 3.0; // Å: atoms collected in NearAtoms
constexpr int kPartnerChunk = 128;      // sites a partner search takes at a time

// The sites of a crystal as arrays, for the partner search: element i is Sites[i].
struct SiteArrays {
    std::vector<double> X, Y, Z, FractionA; // Å; probability of SpeciesA
    std::vector<int> SpeciesA, SpeciesB;
};

// What a partner search leaves for the collision step and the path loss. The vectors keep
// their capacity from step to step: a search allocates nothing once they have grown.
struct PartnerSearch {
    std::vector<Particle>
        Candidates;                // partners: R displaced (cell frame), Org the undisplaced site
    std::vector<Vector> NearAtoms; // absolute positions of the lattice atoms within 3 Å, Å
    double MinMiss = 1e10;         // Å², smallest squared impact parameter of the search
    Site NearestSite;              // the primary partner, or the nearest atom missed
    // The step is in an amorphous layer or in amorphized damage (a crystal seen at random
    // orientations, drawn anew step after step) and the calibrated model is on: the step takes
    // the nearest partner alone. Such a medium keeps no memory of the atoms a simultaneous
    // window examined but did not hit, and the steps after sample that slab again: with
    // simultaneous partners an ion met about 15 % more atoms per unit path than the layer's
    // density gives, and Bi 100 keV in amorphous Si lost 14 % more to nuclear stopping than in
    // a random medium of the same density; with single partners the two agree within 0.5 %.
    bool SinglePartner = false;
};

class Crystal {
public:
    // The block while building; after Finalize the first environment (Å), mirrored in Arrays.
    // Site data is changed only through the member functions below, which keep the two equal.
    std::vector<Site> Sites;
    SiteArrays Arrays;
    int NX = 0, NY = 0, NZ = 0;                  // half-width of the block in cells
    int NBasis = -1;                             // build counter
    Vector LatticeParameter;                     // cell edges a, b, c, Å
    double CellRange = 0.5;                      // block size parameter
    double InteractionRadius = 2.7155;           // Å: largest impact parameter of a collision
    double GhiLimit = 0.1;                       // Å: smallest path coordinate searched
    double SimultaneousDistance = 0.5;           // Å
    double ImpactLimit2 = 0.0;                   // Å², InteractionRadius²
    double SimultaneousLimit2 = 0.0;             // Å², InteractionRadius²
    double Volume = 0.0;                         // cell volume, Å³
    double MeanRadius2 = 0.0;                    // square of the mean atomic radius, Å²
    double Density = 0.0;                        // atoms/cm³
    EDT Density3D;                               // the layer's electron density table
    std::vector<Site> Neighbors[kMaxBasisSites]; // environment of each basis site, by distance

    Crystal(double cellRange = 0.5, double interactionRadius = 2.7155,
            Vector latticeParameter = NullVector, double ghiLimit = 0.1,
            double simultaneousDistance = 0.5);

    // Adds the sites of one basis site over the block; exit 401 beyond 30 basis sites.
    int MakeIt1(double x, double y, double z, int type, int speciesA, int speciesB,
                double fractionA);
    // Turns cell units into Å with the (possibly oblique) cell; sets Volume, MeanRadius2, Density.
    int SetLattice(double a, double b, double c, double alpha, double beta, double gamma);
    // Builds the environment of the next basis site (position in cell units).
    int MakeNeighbors(double x, double y, double z);
    int Finalize(double cellRange, double interactionRadius, Vector latticeParameter,
                 double ghiLimit, double simultaneousDistance);
    // XYZ picture of the block in the wafer frame; exit 301 when the file cannot be written.
    int ShowToXMol(const char* fileName, const std::vector<Atom>& atoms, const Frame& frame);
    // Sites = M · reference sites (Neighbors[0]); ResetRotation undoes it.
    int Rotate(const double M[3][3]);
    // Sites = M · the environment of basis site `basis` (its sites, species and basis numbers):
    // the crystal seen about an atom of that basis site at the origin. ResetRotation undoes it.
    int RotateAbout(int basis, const double M[3][3]);
    int ResetRotation();
    // Appends the candidate partners ahead of `ion` to search.Candidates and the atoms near it
    // to search.NearAtoms; sets MinMiss and NearestSite and the ion's next free-flight length
    // when none was found (see crystal.cpp). Every examined site draws from g and the sign
    // stream; only sites between the depths depthMin and depthMax can be partners.
    int FindPartners(PartnerSearch& search, Particle& ion, RandomGenerator& g,
                     LibraryRandState& signs, const ThermalTable& thermal, const Frame& frame,
                     double depthMin, double depthMax) const;
    // The last pass of FindPartners: the nearest partner and those simultaneous with it.
    int KeepSimultaneous(std::vector<Particle>& partners, const Particle& ion, double bestProj,
                         double ghiMax, double bestB2, double& minMiss) const;
    // Makes Arrays mirror Sites (after Sites was changed from outside, as the tests do).
    void RefreshArrays();
    // Sites hold another environment than the first one's (RotateAbout a basis site other than 0).
    bool Rebased = false;
    void CopyToArrays(size_t i, const Site& s);
};
