// Depth histograms of the implanted ions with their statistical errors, and the rare-event
// splitting that enhances the deep tail: an ion splits into two half-weight copies when it
// passes the next splitting depth, the depths being placed where half, a quarter, … of the
// recorded weight lies deeper.
#pragma once

#include <cstdint>

#include "support/limits.h"
#include "support/record_store.h"

constexpr int kHistBins = 101; // 100 written bins and bin 100 for the deepest record
constexpr int kMaxSplitLevels = 20;

struct HistRecord {
    double Depth;  // Å below the surface; negative above it
    double Weight; // statistical weight
    double Third;  // path length (REType ≠ 0) or depth again, Å
    // No concentration, like a record above the surface: an ion that left through the back of
    // the target, or one that was not followed to its end (beyond MaxDepth or a limit). Its
    // depth still sets the range and the splitting depths.
    bool Outside = false;
};

class Hist {
public:
    double Dose = 0.0;                        // atoms/cm²
    double TotalWeight = 0.0;                 // of all records
    double LargestThird = 0.0;                // Å
    RecordStore<HistRecord> Records;          // every record, in the order added
    int RareEvent = 0;                        // decades of enhancement
    int Levels = 0;                           // splitting levels in use, 0..20
    double SplitDepths[kMaxSplitLevels] = {}; // Å
    double DepthBins[kHistBins] = {};
    double ThirdBins[kHistBins] = {};
    double BinErrors[kHistBins] = {};  // record counts, then (0..99) absolute errors
    double BinRecords[kHistBins] = {}; // records in each bin (0..99)
    double LargestDepth = 1.0;         // Å
    double SmallestDepth = 0.0;        // Å
    double OutsideWeight = 0.0;        // records above the surface, or Outside ones

    // Resets for a simulation: levels = trunc(3.321928095·RareEvent), depths evenly up to
    // maxDepth. Exit 402 for a negative RareEvent or more than 20 levels.
    void Initialize(int rareEvent, double maxDepth, double dose);
    void Add(double depth, double weight, double third, bool outside = false) {
        Records.Add({depth, weight, third, outside});
    }
    // The bins and errors of every record. The records added since the last Compute are binned
    // on to the bins they left, in order: the same sums, bit for bit, as binning every record
    // again; only a new deepest record (depth or third value), which moves the bins, makes it
    // read them all again.
    void Compute();
    // Moves the splitting depths to the quantiles 1/2, 3/4, 7/8, … of the third value.
    void UpdateSplitDepths();
    Hist() = default;
    Hist(const Hist&) = delete;
    Hist& operator=(const Hist&) = delete;

private:
    void ClearBins();               // the sums and counts to zero, nothing binned
    size_t binned_ = 0;             // records in the bins (0: none binned yet)
    double counts_[kHistBins] = {}; // records in each depth bin
};

// Depth-split test: splits (and raises splitLevel) when value passes the splitting depth of
// the ion's level.
bool DepthSplit(const Hist& hist, double value, int16_t& splitLevel);
// Energy-split test, made for projectiles slower than ENERGY·pE: splits (and lowers
// energySplitCount) while the ion is shallower than the threshold given by pX. Never splits
// without levels.
bool EnergySplit(const Hist& hist, double depth, double pX, int16_t& energySplitCount);
// Whether the ion just recorded makes a checkpoint (unsigned arithmetic; interval 0 never).
bool IsCheckpoint(unsigned int ionNumber, int interval, int threshold);
