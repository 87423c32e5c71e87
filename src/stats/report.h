// The report of a simulation block or of a joined group of dose zones: per projectile species
// the range statistics an engineer reads (Rp, ΔRp, skewness, kurtosis, peak, retained dose,
// junction depths, what left the target), and the damage against depth; printed at the end of
// the block and kept for Summary.json.
#pragma once

#include <cmath>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "stats/dual_pearson.h"
#include "stats/profiles.h"
#include "stats/range_tally.h"
#include "stats/varhst.h"

// Concentrations whose crossing depths are reported (atoms/cm³).
constexpr double kJunctionLevels[3] = {1e16, 1e17, 1e18};
// A crossing depth is resolved when the last bin at or above its level holds at least this many
// ion records (its concentration known to about 50 %); below, it marks where the deepest few
// records happen to lie (a tail seen in one record per bin).
constexpr double kResolvingRecords = 4.0;
// A species of which more than this share of the weight was not followed to its end gets a
// line of its own in the report: its figures describe what is left.
constexpr double kMostNotFollowed = 0.5;

struct SpeciesReport {
    int Species = 0;
    std::string Symbol;
    int Atoms = 1;     // atoms of the species per projectile
    double Dose = 0.0; // atoms/cm² of the species (the block's dose times Atoms)
    long Records = 0;  // ion records (a split ion counts each of its parts)
    bool HasShape = false;
    double Rp = 0.0, DeltaRp = 0.0, Skewness = 0.0, Kurtosis = 0.0; // nm (the last two: none)
    // Standard errors of Rp and ΔRp (nm) for n effective implanted records: ΔRp/√n and
    // ΔRp·√((kurtosis − 1)/(4n)); NaN when not known (a joined group).
    double RpError = NAN, DeltaRpError = NAN;
    // The dual-Pearson fit of the profile (depths from the surface, nm).
    DualPearsonFit Fit;
    // Lateral straggling (nm): the standard deviation of an implanted ion's position sideways
    // of its entry point, per lateral axis, over all of them and in each bin of the profile
    // (NaN where a bin holds none); not known for a joined group.
    double LateralStraggle = NAN;
    std::vector<double> LateralByDepth;
    double PeakDepth = 0.0, PeakConcentration = 0.0; // nm, atoms/cm³; NaN: no peak
    double Retained = 0.0;                           // atoms/cm²
    double Backscattered = 0.0, Transmitted = 0.0, NotFollowed = 0.0; // fractions of the weight
    // Depth (nm) where the profile falls below each of kJunctionLevels for the last time (the
    // deepest crossing): NaN when the peak stays below the level, +inf when the profile is
    // still above it at its end; and whether the profile's statistics resolve it (see
    // kResolvingRecords; meaningful for a finite depth only).
    double Junction[3] = {};
    bool JunctionResolved[3] = {true, true, true};
    // A measured profile laid over (SIMSFile[): its integral (atoms/cm²) and the root mean
    // square of log10(simulated/measured) at its points within the simulated range.
    bool HasSims = false;
    double SimsIntegral = 0.0, SimsRmsLog = 0.0;
    int SimsPoints = 0;
    // The retained dose held in each layer of the target (atoms/cm²), shared out as the depth
    // profile lies across the layers (a bin that straddles a boundary by the share of its width
    // on each side).
    std::vector<double> LayerDose;
};

// A layer of the target as the report names it: its depths (nm; To +inf for the last one).
struct LayerSpan {
    double From = 0.0, To = 0.0;
    std::string Kind;                  // "crystalline", "polycrystalline", "amorphous"
    std::string Material;              // the library's name, when a short form gave it
    std::vector<std::string> Elements; // symbols of the species on its sites
};

struct DamageReport {
    std::vector<double> Depth, Percent; // nm (middle of each depth bin), % amorphization
    double PeakPercent = 0.0, PeakDepth = 0.0;
    double AmorphousFrom = 0.0, AmorphousTo = 0.0; // nm; NaN when no depth reaches 100 %
};

struct BlockReport {
    bool Group = false;                // a joined group of dose zones rather than one block
    int Number = 0;                    // the block's or the group's number
    int FirstBlock = 0, LastBlock = 0; // a group's blocks
    std::string Projectile;            // formula: "B", "BF2"
    double Energy = 0.0, Tilt = 0.0, Twist = 0.0, Dose = 0.0; // eV, degrees, atoms/cm²
    int Ions = 0;                                             // NumberOfImplants
    double Temperature = 0.0;                                 // K
    int RareEvent = 0;                                        // decades of splitting
    double BinWidth = 0.0;  // nm, of the depth profiles' bins (0: none)
    unsigned Accounted = 0; // ions accounted (fewer when interrupted)
    // FNV-1a digest (16 hex digits) of the fields that travel of every particle the accounted
    // ions left, in the order accounted: two runs agree in it when they agree bit for bit.
    std::string Fingerprint;
    double Seconds = 0.0;
    int Window = 0;     // numbered ions: the block's window W (0: not numbered)
    int SlavesLost = 0; // slaves that died or were ended as stalled during the block
    int Warnings = 0;
    std::vector<SpeciesReport> Species;
    bool HasDamage = false;
    DamageReport Damage;
    // The target's layers, and the depth of the substrate's top (the last layer's start, nm):
    // depths below it are given too when it lies below the surface.
    std::vector<LayerSpan> Layers;
    double SubstrateTop = 0.0;
    std::vector<std::string> Files; // the tables and plots written for it
};

// The figures of one species from its tally (shape, fractions) and its profile rows (peak,
// retained dose, junctions).
SpeciesReport SpeciesFigures(const RangeTally& tally, const std::vector<ProfileRow>& rows);
// The dual-Pearson fit of the profile `rows` into s.Fit, its depths from the surface.
void FitProfile(SpeciesReport& s, const std::vector<ProfileRow>& rows);
// FOLDER-less path: depth_nm,head_cm3,tail_cm3,fit_cm3,profile_cm3 of the fit (exit 301 when it
// cannot be written).
void WriteFitCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                 const DualPearsonFit& fit);
// The lateral straggling of `tally`'s implanted records, overall and in the bins of `rows`.
void LateralFigures(SpeciesReport& s, const RangeTally& tally, const std::vector<ProfileRow>& rows);
// depth_nm,lateral_straggle_nm,records of the bins of `rows` (exit 301 when it cannot be
// written).
void WriteLateralCsv(const std::string& path, const std::vector<ProfileRow>& rows,
                     const SpeciesReport& s);
// Sets the standard errors of Rp and ΔRp for `records` effective implanted records.
void SetShapeErrors(SpeciesReport& s, double records);
// The same from a profile alone (a joined group: the moments of the binned profile).
SpeciesReport ProfileFigures(const std::vector<ProfileRow>& rows);
// Where the profile falls below `level` for the last time (see SpeciesReport::Junction), and
// (when given) whether enough records lie there to resolve it.
double JunctionDepth(const std::vector<ProfileRow>& rows, double level, bool* resolved = nullptr);
// The retained dose `retained` shared out over `layers` as the rows lie across them.
std::vector<double> LayerDoses(const std::vector<ProfileRow>& rows,
                               const std::vector<LayerSpan>& layers, double retained);
// Lays a measured profile (depth nm, atoms/cm³) over the simulated rows.
void CompareWithMeasured(SpeciesReport& report, const std::vector<ProfileRow>& rows,
                         const std::vector<std::pair<double, double>>& measured);

// The damage against depth: the % amorphization of the grid averaged over the lateral cells
// that hold damage at any depth (the lateral reach of the cascades), and where it reaches
// 100 %.
DamageReport DamageFigures(const VarHist3D& damage, double amorphizationDensity, double entryY,
                           double entryZ);
// depth_nm,damage_percent (exit 301 when it cannot be written).
void WriteDamageCsv(const std::string& path, const DamageReport& damage);

// The report on the console, a few lines per block.
void PrintReport(std::ostream& os, const BlockReport& report);

// What the whole run is.
// The scale of the electronic stopping of a species in a layer, and where it comes from:
// "explicit" (ElectronicScale), "calibrated" (the measured ranges), "none" (1).
struct ScaleNote {
    int Layer = 0; // from 1
    std::string Species, Source;
    double Scale = 1.0;
};
struct RunDescription {
    std::string Program, ParameterFile;
    bool Calibrated = true;                 // the calibrated model (Calibration On)
    std::string RandomMedium = "Compounds"; // the RandomMedium keyword's value
    std::vector<int> MediumLayers;          // the layers (from 1) seen as a random medium
    std::vector<ScaleNote> Scales;          // every species of every layer
    int Seed1 = 0, Seed2 = 0, Workers = 0;
    int Blocks = 0;   // simulation blocks in the parameter file
    std::string Mode; // how the ions were shared out
};
// Summary.json: the run, then one object per block and per group, keys with units in their
// names ("Rp_nm"). "complete" says whether every block of the file ran to its last ion (the
// file is rewritten after each block: a run that was stopped leaves it false). Exit 301 when
// it cannot be written.
void WriteSummaryJson(const std::string& path, const RunDescription& run,
                      const std::vector<BlockReport>& reports);

// Summary.csv: the report's figures as one table, a row per species of every block and group
// (kind "block" or "group" and its number first); an empty cell where Summary.json has null.
// Exit 301 when it cannot be written.
void WriteSummaryCsv(const std::string& path, const std::vector<BlockReport>& reports);

// A measured profile: two columns, depth (nm) and concentration (atoms/cm³), separated by
// blanks or a comma; empty lines, lines starting with "#" and one header line of words are
// skipped. False with the reason when the file cannot be used.
bool ReadMeasuredProfile(const std::string& path, std::vector<std::pair<double, double>>& points,
                         std::string& why);
