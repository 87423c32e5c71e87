/*
 * Tests the values read from a parameter file, ending the run through Fatal at the first
 * impossible one and going on after a Warn for a doubtful one. ValidateParameters drives the
 * helpers from the wafer frame through the run-wide values, the species and the simulation blocks
 * to the layers, and last to the two input files that are opened as a trial. The helpers correct
 * nothing: they take constant references and speak through messages alone. The order matters,
 * because later checks divide by, index with or build on values that earlier ones have already
 * bounded.
 */
#include "input/validate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "damage/damage.h"
#include "interaction/indexes.h"
#include "stats/report.h"
#include "structure/atom.h"
#include "structure/elements.h"
#include "structure/layers.h"
#include "support/fatal.h"
#include "support/frame.h"
#include "support/warning.h"

namespace {
// Seeds of the generator (Marsaglia, Zaman and Tsang): a larger value would repeat the
// stream of a smaller one.
constexpr int kMaxSeed1 = 31328;
constexpr int kMaxSeed2 = 30081;
// An exclusive limit: InteractionRadius must stay below it, so 5.0 itself is refused.
constexpr double kHighestImpact = 5.0; // Å: the last impact parameter of the nuclear tables
constexpr double kMinMass = 0.5;       // amu: lighter than any atom
constexpr double kMaxMass = 500.0;     // amu
constexpr double kMassMismatch = 0.15; // relative distance from the natural mass that warns
constexpr double kMinDose = 1.0;       // atoms/cm²

// ", simulation N" when the file has more than one simulation block.
std::string Where(int number, int blocks) {
    // The text begins with its own comma, so a message can place it straight after a value, and a
    // file with one block gets messages without a number.
    return blocks > 1 ? ", simulation " + std::to_string(number) : std::string();
}

// The run's switches, seeds and file name (exit 504).
void CheckRunChoices(const RunParameters& run) {
    const int k = ExitCode::kInvalidValue;
    if (run.MaxIterationsPerImplant < 0)
        Fatal(k, "# Error: MaxIterationsPerImplant %d: must not be negative",
              run.MaxIterationsPerImplant);
    // CheckBlockEnergy picks the width and reach of the spread by this number and would treat a
    // value outside 0..2 as having no reach, so the range must be settled before the blocks are
    // checked.
    if (run.EnergySpread < 0 || run.EnergySpread > 2)
        Fatal(k, "# Error: EnergySpread %d: must be 0 (none), 1 (uniform) or 2 (Gaussian)",
              run.EnergySpread);
    if (run.DivType < 0 || run.DivType > 2)
        Fatal(
            k,
            "# Error: DivType %d: must be 0 (uniform in the cone), 1 (cosine-weighted) or 2 (fixed "
            "angle)",
            run.DivType);
    // Both ends are allowed: 0 and kMaxSeed1 pass, kMaxSeed1 + 1 ends the run.
    if (run.Seed1 < 0 || run.Seed1 > kMaxSeed1)
        Fatal(k,
              "# Error: Seed1 %d: must lie in 0..%d (the generator takes no other value: a larger "
              "one "
              "repeats the stream of a smaller one)",
              run.Seed1, kMaxSeed1);
    if (run.Seed2 < 0 || run.Seed2 > kMaxSeed2)
        Fatal(k,
              "# Error: Seed2 %d: must lie in 0..%d (the generator takes no other value: a larger "
              "one "
              "repeats the stream of a smaller one)",
              run.Seed2, kMaxSeed2);
    // The profile files are made in the output folder from this base name: a path would put
    // them elsewhere (or fail after the ions, losing the run).
    if (std::strchr(run.HSTFile, '/') != nullptr) {
        // The trailing blanks are cut from a copy for the message alone; run.HSTFile keeps them.
        std::string name = run.HSTFile;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        Fatal(k,
              "# Error: HSTFile[ %s ]: the base name of the profile files must be a plain file "
              "name, without \"/\" (the files go into the output folder)",
              name.c_str());
    }
}

// Checks the values that hold for the whole run. The layers are needed for one comparison, the
// shortest free flight against the smallest cell edge. Comparisons are written as !(value > limit)
// rather than value <= limit, because a NaN makes every ordered comparison false and is so refused
// too; keep this form when adding a check.
void CheckRunValues(const RunParameters& run, const std::vector<LayerBlock>& layers) {
    const int k = ExitCode::kInvalidValue;
    if (run.REInterval == 0)
        Fatal(k, "# Error: REInterval 0: the periodic outputs need a positive interval");
    // One row per keyword, so that a loop applies the same test and message to a whole list. The
    // second list below reuses the type with a weaker test and leaves the unit out of its message.
    struct Positive {
        const char* name;
        double value;
        const char* unit;
    };
    for (const Positive& p :
         {Positive{"WinA", run.WinA, "A"}, Positive{"WinB", run.WinB, "A"},
          Positive{"ImplantationArea", run.ImplantationArea, "A^2"},
          Positive{"InteractionRadius", run.InteractionRadius, "A"},
          Positive{"GhiLimit", run.GhiLimit, "A"}, Positive{"MaxDepth", run.MaxDepth, "A"},
          Positive{"ThresholdEnergy", run.ThresholdEnergy, "eV"},
          Positive{"AmorphizationDensity", run.AmorphizationDensity, "cm^-3"},
          Positive{"DisplacementEnergy", run.DisplacementEnergy, "eV"}})
        if (!(p.value > 0.0))
            Fatal(k, "# Error: %s %g: must be greater than 0 %s", p.name, p.value, p.unit);
    // The limit itself is allowed, since a particle exactly at the lowest grid energy still has a
    // table entry. The test also gives CheckBlockEnergy a floor: a projectile atom that starts
    // above ThresholdEnergy starts above the bottom of the grid.
    if (!(run.ThresholdEnergy >= EnergyGrid[0]))
        Fatal(
            k,
            "# Error: ThresholdEnergy %g: must be at least %g eV, the lowest energy of the nuclear "
            "tables (particles below it are stopped)",
            run.ThresholdEnergy, EnergyGrid[0]);
    if (!(run.InteractionRadius < kHighestImpact))
        Fatal(k,
              "# Error: InteractionRadius %g: must be below %g A, the largest impact parameter of "
              "the "
              "nuclear tables",
              run.InteractionRadius, kHighestImpact);
    // Zero is a legal value for these, unlike for the list above; for EnergySigma and
    // EnergyPercentage it means that the keyword gives no width.
    for (const Positive& p : {Positive{"RecombinationFactor", run.RecombinationFactor, ""},
                              Positive{"KinchinPeaseConstant", run.KinchinPeaseConstant, ""},
                              Positive{"CutOffEnergy", run.CutOffEnergy, "eV/A^3"},
                              Positive{"EnergySigma", run.EnergySigma, "eV"},
                              Positive{"EnergyPercentage", run.EnergyPercentage, "%"}})
        if (!(p.value >= 0.0)) Fatal(k, "# Error: %s %g: must not be negative", p.name, p.value);
    // The index is a species here, counted from 0, while the message counts from 1. The whole
    // array is tested, including entries beyond the species in use, so unused entries must hold a
    // legal value such as the default 0.
    for (int s = 0; s < MAXLAYER; ++s)
        if (!(run.ElectronicScale[s] >= 0.0 && run.ElectronicScale[s] <= 10.0))
            Fatal(k,
                  "# Error: ElectronicScale %g (species %d): a scale of the electronic stopping "
                  "must lie between 0 (the default) and 10",
                  run.ElectronicScale[s], s + 1);
    CheckRunChoices(run);
    // With EnergySpread 0 the width is taken as 0 whatever these two hold, so a given value would
    // otherwise be dropped without a word.
    if (run.EnergySpread == 0 && (run.EnergySigma != 0.0 || run.EnergyPercentage != 0.0))
        Warn("EnergySigma or EnergyPercentage is given but EnergySpread is 0: no energy spread");
    // The start value is larger than any real edge: without layers it stays at 1e300 and the
    // comparison below passes.
    double smallestCell = 1e300;
    for (const auto& n : layers)
        for (double edge : {n.LatticeParameter.x, n.LatticeParameter.y, n.LatticeParameter.z})
            smallestCell = std::min(smallestCell, edge);
    // The smallest edge over all layers and all three axes decides. Cells of 5.43 A and 4.36 A
    // allow a GhiLimit of 4 but not of 5. An edge of zero or less is no usable limit and leaves
    // the comparison out.
    if (smallestCell > 0.0 && !(run.GhiLimit < smallestCell))
        Fatal(k,
              "# Error: GhiLimit %g: the shortest free flight must be shorter than a cell edge (%g "
              "A)",
              run.GhiLimit, smallestCell);
    if (run.GhiLimit > 1.0)
        Warn("GhiLimit %g A: the shortest free flight is usually about 0.1 A; ions may fly past "
             "atoms",
             run.GhiLimit);
}

// The frame of the wafer: ABC and FLAT (after its derivation) must span a plane.
void CheckFrame(const RunParameters& run) {
    const Vector& abc = run.ABC;
    // This must come before the parallel test, where a zero normal would make both sides 0 and
    // give the wrong message.
    if (Norm(abc) == 0.0)
        Fatal(ExitCode::kSecondAxis, "# Error: ABC 0 0 0: the wafer normal is not a direction");
    // The length of the cross product is |ABC|·|FLAT|·sin(angle), so dividing out both lengths
    // leaves a limit of 1e-9 on the sine, whatever the scale of the indices: 1 0 0 with 2 0 0
    // fails, and so does the opposite direction -1 0 0. A FLAT equal to NullVector is passed over.
    if (run.FLAT != NullVector && Norm(Cross(abc, run.FLAT)) <= 1e-9 * Norm(abc) * Norm(run.FLAT))
        Fatal(ExitCode::kSecondAxis,
              "# Error: ABC %g %g %g and FLAT %g %g %g are parallel: they cannot span the wafer "
              "frame",
              abc.x, abc.y, abc.z, run.FLAT.x, run.FLAT.y, run.FLAT.z);
}

// A mass outside the limits ends the run; a symbol or mass that disagrees with Z gives a warning,
// so an isotope or an invented species can still be used. Species are numbered from 1 in file
// order, as the Projectiles keyword counts them.
void CheckSpecies(const std::vector<Atom>& atoms) {
    int number = 1;
    for (auto n = atoms.begin(); n != atoms.end(); ++n, ++number) {
        const Atom& a = *n;
        if (!(a.W >= kMinMass && a.W <= kMaxMass))
            Fatal(ExitCode::kInvalidValue,
                  "# Error: Atom, species %d ([%s], Z = %d): mass %g amu outside %g..%g amu",
                  number, a.Symbol, a.Z, a.W, kMinMass, kMaxMass);
        const char* symbol = ElementSymbol(a.Z);
        // Turning one side into a std::string makes this compare the characters; two plain
        // pointers would be compared by address. An atomic number without a symbol is passed over.
        if (symbol && std::string(symbol) != a.Symbol)
            Warn("Atom, species %d: the symbol %s is given with Z = %d, the atomic number of %s",
                 number, a.Symbol, a.Z, symbol);
        const double natural = StandardAtomicWeight(a.Z);
        // The tolerance scales with the element: for silicon, at about 28.09 amu, it is about 4.2
        // amu, so 30 passes and 35 warns. A natural weight of 0 gives nothing to compare with.
        if (natural > 0.0 && std::fabs(a.W - natural) > kMassMismatch * natural)
            Warn("Atom, species %d ([%s], Z = %d): mass %g amu is far from the natural %g amu",
                 number, a.Symbol, a.Z, a.W, natural);
    }
}

// The block's energy: every projectile atom's share within the tables, above the threshold.
void CheckBlockEnergy(const RunParameters& run, const std::vector<Atom>& species,
                      const SimulationBlock& b, const char* w) {
    const int k = ExitCode::kInvalidValue;
    // Each atom of a molecule takes its share by mass; the widest launch energy of the spread.
    double massSum = 0.0, heaviest = 0.0, lightest = 1e300;
    int atoms = 0;
    // The list ends at the first 0. A species that occurs twice counts twice in the mass sum, as
    // two atoms of the molecule.
    for (int p : b.Projectiles) {
        if (p == 0) break;
        const Atom* atom = FindSpecies(species, p);
        if (atom == nullptr) continue; // reported by the species check
        const double W = atom->W;
        massSum += W;
        heaviest = std::max(heaviest, W);
        lightest = std::min(lightest, W);
        ++atoms;
    }
    // Without a known projectile both mass ratios become 1, so the full ENERGY is compared with
    // the limits; otherwise the division below would be by zero.
    if (atoms == 0) heaviest = lightest = massSum = 1.0;
    // A nonzero EnergyPercentage takes precedence over EnergySigma. With ENERGY 10000 and 1 % the
    // width is 100 eV, even if EnergySigma is given as well.
    const double width = run.EnergySpread == 0 ? 0.0
                                               : (run.EnergyPercentage != 0.0
                                                      ? run.EnergyPercentage * b.ENERGY / 100.0
                                                      : run.EnergySigma);
    // How far above ENERGY an ion may be launched: half the full width for a uniform spread, five
    // sigma for a Gaussian one. A width of 100 eV therefore reaches 50 eV or 500 eV above.
    const double reach = run.EnergySpread == 1   ? 0.5 * width
                         : run.EnergySpread == 2 ? 5.0 * width
                                                 : 0.0;
    const double top = HighestTabulatedEnergy();
    // The heaviest atom carries the largest share, so if it stays below the tables' end the others
    // do too. For masses 11, 19 and 19 at 49000 eV without a spread it starts at 49000·19/49 =
    // 19000 eV.
    if (!((b.ENERGY + reach) * heaviest / massSum < top))
        Fatal(k,
              "# Error: ENERGY %g%s: a projectile atom would start at %g eV, beyond the nuclear "
              "tables "
              "(below %g eV)",
              b.ENERGY, w, (b.ENERGY + reach) * heaviest / massSum, top);
    // Here the lightest atom decides, 11000 eV in the same molecule. The nominal energy is used
    // without the spread, because a spread that dips to the threshold loses part of the ions and
    // is a matter for the warnings below, while a nominal share at or under it loses the atom
    // altogether.
    if (!(b.ENERGY * lightest / massSum > run.ThresholdEnergy))
        Fatal(k,
              "# Error: ENERGY %g%s: a projectile atom would start at %g eV, not above "
              "ThresholdEnergy "
              "(%g eV): it would not move",
              b.ENERGY, w, b.ENERGY * lightest / massSum, run.ThresholdEnergy);
    // Atoms launched at or below the threshold are not followed.
    if (run.EnergySpread == 1 && b.ENERGY - 0.5 * width <= run.ThresholdEnergy)
        Warn("the uniform energy spread (%g eV wide) reaches ThresholdEnergy%s: ions launched "
             "below it are not followed",
             width, w);
    // Three sigma are looked at on this side, against five towards the tables' end. With ENERGY
    // 1000 and sigma 100 the warning comes once ThresholdEnergy is 700 or more.
    if (run.EnergySpread == 2 && b.ENERGY - 3.0 * width <= run.ThresholdEnergy)
        Warn("the Gaussian energy spread (sigma %g eV) reaches ThresholdEnergy%s: ions launched "
             "below it are not followed",
             width, w);
}

// Checks one simulation block. It expects run values that have passed CheckRunValues, projectile
// numbers within the species list, and a frame built from an ABC that is a direction.
void CheckBlock(const RunParameters& run, const std::vector<Atom>& species, const Frame& frame,
                const SimulationBlock& b, int number, int blocks) {
    const int k = ExitCode::kInvalidValue;
    const std::string where = Where(number, blocks);
    // The pointer leads into `where`, which must therefore stay alive and unchanged until the last
    // message of this method.
    const char* w = where.c_str();
    if (!(b.ENERGY > 0.0))
        Fatal(k, "# Error: ENERGY %g%s: the energy must be greater than 0 eV", b.ENERGY, w);
    // The energy is known to be positive here, so a percentage width cannot come out negative.
    CheckBlockEnergy(run, species, b, w);
    // Miller selects how the beam is given: 0 means by angles, where Tha counts, and other values
    // mean by DIR. The description that is not in use is not tested.
    if (b.Miller == 0 && !(std::fabs(b.Tha) < 90.0))
        Fatal(
            k,
            "# Error: Tha %g%s: the tilt must lie between -90 and 90 degrees (the beam must enter "
            "the wafer)",
            b.Tha, w);
    if (b.Miller != 0) {
        // A zero vector has no direction to normalize, so it is caught before the projection
        // below.
        if (Norm(b.DIR) == 0.0)
            Fatal(k, "# Error: DIR 0 0 0%s: the beam direction is not a direction", w);
        // The projection of the unit beam direction on the wafer normal is the cosine of the tilt.
        // It must be clearly positive: a beam along the surface gives 0 and never enters, and the
        // small margin keeps rounding from letting one through.
        if (!(Dot(Normalized(b.DIR), frame.Axes[0]) > 1e-9))
            Fatal(k, "# Error: DIR %g %g %g%s: the beam points away from the wafer (normal ABC)",
                  b.DIR.x, b.DIR.y, b.DIR.z, w);
    }
    if (!(b.Divergence >= 0.0))
        Fatal(k, "# Error: Divergence %g%s: the divergence must not be negative", b.Divergence, w);
    if (b.Divergence >= 30.0)
        Warn("Divergence %g degrees%s: a beam diverges by a few degrees at most", b.Divergence, w);
    if (b.NumberOfImplants < 1)
        Fatal(k, "# Error: NumberOfImplants %d%s: at least 1 ion", b.NumberOfImplants, w);
    // This test is implied by the kMinDose test below; it comes first so that a zero or negative
    // dose gets its own message.
    if (!(b.Dose > 0.0))
        Fatal(k, "# Error: Dose %g%s: the dose must be greater than 0 atoms/cm^2", b.Dose, w);
    // The weight of a simulated ion is Dose·area/ions: far below one atom per cm² it vanishes.
    if (!(b.Dose >= kMinDose))
        Fatal(k, "# Error: Dose %g%s: below %g atoms/cm^2 the weight of an ion vanishes", b.Dose, w,
              kMinDose);
    if (b.Dose < 1e9)
        Warn("Dose %g atoms/cm^2%s: far below any implant (1e10 and more)", b.Dose, w);
    if (b.Dose > 1e18)
        Warn("Dose %g atoms/cm^2%s: beyond any implant (about 1e17 at most)", b.Dose, w);
    if (!(b.Temperature >= 0.0))
        Fatal(k, "# Error: Temperature %g%s: the temperature must not be negative (K)",
              b.Temperature, w);
    if (b.Temperature > 2000.0)
        Warn("Temperature %g K%s: the target would have melted", b.Temperature, w);
    if (b.RareEvent < 0 || b.RareEvent > 6)
        Fatal(k, "# Error: RareEvent %d%s: must lie in 0..6 (decades of enhancement)", b.RareEvent,
              w);
    // All kMaxLayers entries are tested, not just those of the layers in the file, so entries that
    // the file leaves out need a positive default.
    for (int i = 0; i < kMaxLayers; ++i)
        if (!(b.RS0[i] > 0.0))
            Fatal(
                k,
                "# Error: RS0 %g (layer %d)%s: the electron-gas radius must be greater than 0 bohr",
                b.RS0[i], i + 1, w);
    // A zone may have dose 0; a negative or NaN one ends the run.
    for (int i = 0; i < MAXLAYER; ++i)
        if (!(b.DoseDistribution[i] >= 0.0))
            Fatal(k, "# Error: DoseDistribution %g%s: a zone dose must not be negative",
                  b.DoseDistribution[i], w);
    if (b.DoseSplitting == 0 && b.DoseDistribution[0] != 0.0)
        Warn("DoseDistribution is given but DoseSplitting is Off%s: the dose is not split", w);
}

// Positions of the atoms a basis site puts in one cell, reduced into [0, 1).
std::vector<Vector> CellPositions(const BasisSite& site) {
    // Subtracting the floor also brings negative fractions into the cell: -0.25 becomes 0.75, and
    // 1.25 becomes 0.25.
    auto reduce = [](double c) { return c - std::floor(c); };
    std::vector<Vector> out{site.R};
    const Vector* offsets = nullptr;
    // The site itself is the first entry, and the centring of its type adds one position per
    // offset. With a count of 0 the null pointer is never read.
    const int count = CentringOffsets(site.Type, &offsets);
    for (int e = 0; e < count; ++e) out.push_back(site.R + offsets[e]);
    for (Vector& p : out) p = Vector(reduce(p.x), reduce(p.y), reduce(p.z));
    return out;
}

// Compares two positions given as fractions of the cell edges, both already reduced by
// CellPositions; all three axes must agree.
bool SamePlace(const Vector& a, const Vector& b) {
    auto close = [](double u, double v) {
        const double d = std::fabs(u - v);
        // The shorter way round the cell counts: 0.9999999 and 0 differ by nearly 1 directly, but
        // by 1e-7 across the boundary, and are the same place.
        return std::min(d, 1.0 - d) < 1e-6; // positions wrap around the cell
    };
    return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z);
}

// The damage model has one displacement energy for the whole target; a layer whose sites give
// another (a harder crystal than Si) would be damaged as Si is, unsaid.
void CheckDamageEnergy(const RunParameters& run, const std::vector<LayerBlock>& layers) {
    int n = 1;
    for (auto node = layers.begin(); node != layers.end(); ++node, ++n) {
        double highest = 0.0;
        // The larger of a site's two energies counts, and then the largest over the layer's sites.
        for (const auto& b : node->Basis) highest = std::max({highest, b.EnergyA, b.EnergyB});
        // A highest value of 0 means that no site gives an energy, so there is nothing to compare.
        // With sites at 20 and 25 eV and a DisplacementEnergy of 20, the 25 triggers the warning.
        if (highest > 0.0 && std::fabs(highest - run.DisplacementEnergy) > 1e-9) {
            Warn("layer %d: its sites' displacement energies (up to %g eV) differ from the "
                 "damage model's DisplacementEnergy %g eV, which counts the displacements in "
                 "every layer: give DisplacementEnergy for this target",
                 n, highest, run.DisplacementEnergy);
            return; // said once
        }
    }
}

// Works in two passes: the loop tests each layer by itself and collects its depth range, then the
// ranges are sorted and compared with their neighbours. The layers may therefore stand in the file
// in any order of depth.
void CheckLayers(const std::vector<LayerBlock>& layers) {
    const int k = ExitCode::kInvalidLayer;
    struct Range {
        double from, to;
        // The layer's place in the file, kept because sorting by depth loses it and the messages
        // must name the layer as the user wrote it.
        int number;
    };
    std::vector<Range> ranges;
    int number = 1;
    for (auto n = layers.begin(); n != layers.end(); ++n, ++number) {
        const LayerBlock& L = *n;
        if (L.Amorphous < kCrystalline || L.Amorphous > kAmorphousLayer)
            Fatal(k,
                  "# Error: layer %d, Amorphous %d: must be 0 (crystal), 1 (polycrystal) or 2 "
                  "(amorphous)",
                  number, L.Amorphous);
        // The range must have a thickness: XMin equal to XMax is refused. The tiling test below
        // relies on this, since it looks at neighbouring ranges alone.
        if (!(L.XMin >= 0.0) || !(L.XMin < L.XMax))
            Fatal(k,
                  "# Error: layer %d, XMin %g and XMax %g: the layer must begin at a depth of 0 or "
                  "more "
                  "and end deeper",
                  number, L.XMin, L.XMax);
        ranges.push_back({L.XMin, L.XMax, number});
        int site = 1;
        // Site numbers and reduced positions of the sites already handled in this layer; a new
        // layer starts with an empty list, as atoms of different layers share no cell.
        std::vector<std::pair<int, Vector>> placed;
        for (auto b = L.Basis.begin(); b != L.Basis.end(); ++b, ++site) {
            const Vector& R = b->R;
            if (!(b->EnergyA >= 0.0 && b->EnergyB >= 0.0))
                Fatal(k,
                      "# Error: layer %d, basis site %d: displacement energy %g eV must not be "
                      "negative",
                      number, site, std::min(b->EnergyA, b->EnergyB));
            // The limits are exclusive, so a coordinate entered as a length, such as 1.36 A, is
            // caught. Lengths below 1 A cannot be told from fractions and pass.
            if (!(std::fabs(R.x) < 1.0 && std::fabs(R.y) < 1.0 && std::fabs(R.z) < 1.0))
                Fatal(
                    k,
                    "# Error: layer %d, basis site %d at %g %g %g: positions are fractions of the "
                    "cell edges (between -1 and 1), not lengths in A",
                    number, site, R.x, R.y, R.z);
            // One warning per pair of sites, at the first place they share.
            std::vector<int> warned;
            for (const Vector& p : CellPositions(*b)) {
                // The list holds earlier sites alone at this point, so a site is never compared
                // with itself. Two face-centred sites on one position would coincide at four
                // places, but `warned` cuts that to one message.
                for (const auto& other : placed)
                    if (SamePlace(other.second, p) &&
                        std::find(warned.begin(), warned.end(), other.first) == warned.end()) {
                        Warn("layer %d: basis sites %d and %d put two atoms at the same place "
                             "(%g %g %g)",
                             number, other.first, site, p.x, p.y, p.z);
                        warned.push_back(other.first);
                    }
            }
            // The positions are added after the comparison; adding them sooner would make the site
            // match itself.
            for (const Vector& p : CellPositions(*b)) placed.push_back({site, p});
        }
    }
    // The layers must tile the depth without a gap or an overlap.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.from < b.from; });
    // Starting at 1 leaves targets with no layer or one layer untested, as they have no
    // neighbours. The depths are compared exactly: 0 to 100 followed by 100 to 500 passes, a
    // second layer from 90 overlaps and one from 120 leaves a gap.
    for (size_t i = 1; i < ranges.size(); ++i) {
        const Range &a = ranges[i - 1], &b = ranges[i];
        if (b.from < a.to)
            Fatal(
                k,
                "# Error: layers %d (%g to %g A) and %d (%g to %g A) overlap: give each layer its "
                "XMin and XMax",
                a.number, a.from, a.to, b.number, b.from, b.to);
        if (b.from > a.to)
            Fatal(
                k,
                "# Error: between layers %d (%g to %g A) and %d (%g to %g A) lies a gap: the next "
                "layer must begin where the previous one ends",
                a.number, a.from, a.to, b.number, b.from, b.to);
    }
}
// A previous damage map is read whole now, so that a damaged one stops the run before it starts.
void CheckPreviousDamage(const RunParameters& run) {
    std::string name = run.PreviousDamageFile;
    if (!name.empty() && name.back() == ' ') name.pop_back(); // the text reader's blank
    // An empty name means that no earlier damage is used.
    if (name.empty()) return;
    // The grid lives for this trial alone and is freed on return; nothing read here is handed on.
    auto grid = std::make_unique<VarHist3D>(0.0f);
    std::string why;
    if (!ReadDamageText(name.c_str(), *grid, why))
        Fatal(ExitCode::kCannotOpen, "# Error: PreviousDamageFile[ %s: %s", name.c_str(),
              why.c_str());
}
// A measured profile to lay over the plots must be readable before the run.
void CheckMeasuredProfile(const RunParameters& run) {
    std::string name = run.SIMSFile;
    if (!name.empty() && name.back() == ' ') name.pop_back(); // the text reader's blank
    if (name.empty()) return;
    // Filled by the reader and then dropped: what counts is whether the reading succeeds, with
    // `why` carrying the reason into the message if it does not.
    std::vector<std::pair<double, double>> points;
    std::string why;
    if (!ReadMeasuredProfile(name, points, why))
        Fatal(ExitCode::kCannotOpen, "# Error: SIMSFile[ %s: %s", name.c_str(), why.c_str());
}
} // namespace

double HighestTabulatedEnergy() {
    // The energies rise along the grid, so the last entry is the highest. CheckBlockEnergy treats
    // it as exclusive.
    return EnergyGrid[N_ENERGY - 1];
}

void ValidateParameters(const ParameterSet& set) {
    const RunParameters& run = set.Run;
    const std::vector<LayerBlock>& layers = set.Model.Layers;
    const std::vector<Atom>& atoms = set.Model.Atoms;
    const int species = int(atoms.size());
    // Must precede MakeAxes, which needs a normal with a length and a FLAT that is not parallel to
    // it.
    CheckFrame(run);
    const Frame frame = MakeAxes(run.ABC, run.FLAT, run.Cut_Tha, run.Cut_Phi, 0); // as at set-up
    CheckRunValues(run, layers);
    CheckSpecies(atoms);
    int number = 1;
    const int blocks = int(set.Simulations.size());
    for (auto node = set.Simulations.begin(); node != set.Simulations.end(); ++node, ++number) {
        for (int p : node->Projectiles) {
            if (p == 0) break;
            // CheckBlock looks up masses by these numbers and passes over a species it cannot
            // find, so an unknown number has to be stopped here. A negative number fails as well;
            // 0 has already ended the list.
            if (p < 1 || p > species)
                Fatal(ExitCode::kInvalidValue,
                      "# Error: Projectiles, simulation %d: species %d is not one of the %d "
                      "species",
                      number, p, species);
            // The per-projectile histograms (and the messages that carry them) hold species
            // 0..9.
            if (p >= N_ATOMS)
                Fatal(ExitCode::kInvalidValue,
                      "# Error: Projectiles, simulation %d: species %d cannot be a projectile "
                      "(projectiles are species 1..9)",
                      number, p);
        }
        CheckBlock(run, atoms, frame, *node, number, blocks);
    }
    // Tested before the layers are looked at one by one, so a target with too many is reported as
    // such rather than by a fault in one of them.
    if (int(layers.size()) > kMaxLayers)
        Fatal(ExitCode::kInvalidLayer,
              "# Error: NextLayer, %d layers: a target has at most %d layers", int(layers.size()),
              kMaxLayers);
    int n = 1;
    for (auto node = layers.begin(); node != layers.end(); ++node, ++n)
        ValidateLayer(*node, n, species, false);
    // Comes after ValidateLayer has seen all layers, because this step compares layers with each
    // other as well.
    CheckLayers(layers);
    CheckDamageEnergy(run, layers);
    // The two file trials come last, so a wrong value is reported before time is spent on reading.
    CheckPreviousDamage(run);
    CheckMeasuredProfile(run);
}
