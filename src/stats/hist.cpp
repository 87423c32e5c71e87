/*
 * Bins ion records by depth and derives from them the depths at which ions are split. Initialize
 * sets the number of levels and evenly spaced first depths; Compute then bins the records, adding
 * just the new ones while the bin widths hold. UpdateSplitDepths reads the bins and total weight
 * Compute left, so it belongs after it. DepthSplit and EnergySplit test one ion against the
 * results and move its own counter.
 */
#include "stats/hist.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/fatal.h"

namespace {
constexpr double kHalvingsPerDecade = 3.321928095; // log2(10)
constexpr double kEmptyBinError = 1e10;
} // namespace

void Hist::Initialize(int rareEvent, double maxDepth, double dose) {
    Dose = dose;
    RareEvent = rareEvent;
    if (rareEvent < 0)
        Fatal(ExitCode::kRareEventLevels, "# Error: Hist::Initialize, RareEvent < 0");
    // Truncated: one decade gives 3 halvings, two give 6, three give 9. The limit below guards the
    // writes to SplitDepths.
    Levels = static_cast<int>(rareEvent * kHalvingsPerDecade);
    if (Levels > kMaxSplitLevels)
        Fatal(ExitCode::kRareEventLevels,
              "# Error: Hist::Initialize, Max number of orders of magnitude reached");
    LargestDepth = 1.0;
    SmallestDepth = 0.0;
    for (int i = 0; i < Levels; ++i) SplitDepths[i] = maxDepth * (i + 1) / Levels;
    std::fill(DepthBins, DepthBins + kHistBins, 0.0);
    std::fill(ThirdBins, ThirdBins + kHistBins, 0.0);
    Records.Clear();
    // Makes the next Compute start from cleared bins, which also resets the counts and weights not
    // touched here.
    binned_ = 0;
}

void Hist::ClearBins() {
    std::fill(DepthBins, DepthBins + kHistBins, 0.0);
    std::fill(ThirdBins, ThirdBins + kHistBins, 0.0);
    std::fill(counts_, counts_ + kHistBins, 0.0);
    OutsideWeight = 0.0;
    TotalWeight = 0.0;
    // With no record counted as binned, the next pass of Compute covers them all again.
    binned_ = 0;
}

void Hist::Compute() {
    if (Records.Count() == 0) {
        ClearBins();
        std::fill(BinRecords, BinRecords + kHistBins, 0.0);
        LargestDepth = 0.0;
        SmallestDepth = 1e10;
        LargestThird = 0.0;
        // No ion finished yet: nothing to bin; the errors mark every bin as empty.
        std::fill(BinErrors, BinErrors + kHistBins, 0.0);
        std::fill(BinErrors, BinErrors + kHistBins - 1, kEmptyBinError);
        return;
    }
    // The extremes over every record, those binned already holding theirs.
    double largest = binned_ ? LargestDepth : 0.0, smallest = binned_ ? SmallestDepth : 1e10,
           largestThird = binned_ ? LargestThird : 0.0;
    Records.ForEachFrom(binned_, [&](const HistRecord& r) {
        largest = std::max(largest, r.Depth);
        smallest = std::min(smallest, r.Depth);
        largestThird = std::max(largestThird, r.Third);
    });
    // Bins of another width: every record again.
    if (binned_ == 0 || largest != LargestDepth || largestThird != LargestThird) ClearBins();
    // Stored after the comparison with the old extremes and before the pass that scales by them.
    LargestDepth = largest;
    SmallestDepth = smallest;
    LargestThird = largestThird;
    Records.ForEachFrom(binned_, [&](const HistRecord& r) {
        // With no record below the surface every record counts as outside.
        int i =
            LargestDepth > 0.0 ? static_cast<int>(std::floor(100.0 * r.Depth / LargestDepth)) : -1;
        // Negative means above the surface. With a largest depth of 250, a record at 249 falls in
        // bin 99 and one at 250 in bin 100.
        if (i < 0) {
            OutsideWeight += r.Weight;
        } else {
            int j = LargestThird > 0.0 ? static_cast<int>(100.0 * r.Third / LargestThird) : 0;
            j = std::clamp(j, 0, kHistBins - 1);
            ThirdBins[j] += r.Weight;
            // An ion through the back, or not followed, is no concentration (it still counts
            // for the splitting depths, above).
            if (r.Outside) {
                OutsideWeight += r.Weight;
            } else {
                DepthBins[i] += r.Weight;
                counts_[i] += 1.0;
            }
        }
        TotalWeight += r.Weight;
    });
    // Remembers how far the bins reach, so that no record is added twice.
    binned_ = Records.Count();
    for (int i = 0; i < kHistBins - 1; ++i) {
        BinRecords[i] = counts_[i];
        // The sum over √n: a weight of 8 from 4 records gives 4.
        BinErrors[i] = counts_[i] == 0.0 ? kEmptyBinError : DepthBins[i] / std::sqrt(counts_[i]);
    }
    BinRecords[kHistBins - 1] = 0.0;
    BinErrors[kHistBins - 1] = counts_[kHistBins - 1]; // the deepest records' count, as ever
}

void Hist::UpdateSplitDepths() {
    for (int i = 0; i < Levels; ++i) {
        // Targets are 1/2, 3/4, 7/8 and so on of the total weight. With weight 1 in each of bins 0
        // to 99, a total of 100 and LargestThird 200, the first target 50 is passed at j = 50,
        // which gives a depth of 98.
        double target = (1.0 - std::pow(0.5, i + 1)) * TotalWeight;
        double sum = 0.0;
        int j = 0;
        for (; j < kHistBins - 1; ++j) {
            sum += ThirdBins[j];
            if (sum > target) break;
        }
        SplitDepths[i] = (j - 1) * LargestThird / 100.0;
    }
}

bool DepthSplit(const Hist& hist, double value, int16_t& splitLevel) {
    // The level is the index of the next depth to pass, checked first to stay inside the array.
    // One call moves one level, however deep the ion is.
    if (splitLevel < hist.Levels && value > hist.SplitDepths[splitLevel]) {
        ++splitLevel;
        return true;
    }
    return false;
}

bool EnergySplit(const Hist& hist, double depth, double pX, int16_t& energySplitCount) {
    const int n = hist.Levels;
    // Also keeps the division by n below from dividing by zero.
    if (n == 0) return false;
    const int m = energySplitCount;
    double threshold =
        hist.SmallestDepth + (hist.LargestDepth - hist.SmallestDepth) * pX * (m / n + 1);
    // The counter runs downward and stops at −n, which bounds the splits of one ion.
    if (depth < threshold && m > -n) {
        --energySplitCount;
        return true;
    }
    return false;
}

bool IsCheckpoint(unsigned int ionNumber, int interval, int threshold) {
    unsigned int every = static_cast<unsigned int>(interval);
    // An interval of 0 turns checkpoints off and is tested before the remainder. With interval 100
    // and threshold 200, ion 300 is a checkpoint and ion 200 is not.
    return every != 0 && ionNumber % every == 0 && ionNumber > static_cast<unsigned int>(threshold);
}
