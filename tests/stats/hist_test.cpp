#include "stats/hist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

#include "stats/varhst.h"
#include "support/random.h"
#include "test_util.h"

TEST(Hist, LevelsPerDecadeAndTheirLimits) {
    const int levels[] = {0, 3, 6, 9, 13, 16, 19};
    for (int r = 0; r <= 6; ++r) {
        Hist h;
        h.Initialize(r, 1000.0, 1e13);
        EXPECT_EQ(levels[r], h.Levels) << r;
        for (int i = 0; i < h.Levels; ++i)
            EXPECT_SOFT_EQ(1000.0 * (i + 1) / h.Levels, h.SplitDepths[i]);
        EXPECT_EQ(1.0, h.LargestDepth);
        EXPECT_EQ(0.0, h.SmallestDepth);
    }
    Hist h;
    EXPECT_EXIT(h.Initialize(7, 1000.0, 1e13), zbxtest::ExitsWith(402),
                "# Error: Hist::Initialize, Max number of orders of magnitude reached");
    EXPECT_EXIT(h.Initialize(-1, 1000.0, 1e13), zbxtest::ExitsWith(402),
                "# Error: Hist::Initialize, RareEvent < 0");
}

TEST(Hist, ComputeBinsWeightsCountsAndErrors) {
    Hist h;
    h.Initialize(0, 1e10, 1e13);
    h.Add(100.0, 0.5, 100.0);
    h.Add(100.0, 0.25, 100.0);
    h.Add(37.0, 1.0, 37.0);
    h.Add(-5.0, 2.0, -5.0); // left through the surface
    h.Compute();
    EXPECT_EQ(100.0, h.LargestDepth);
    EXPECT_EQ(-5.0, h.SmallestDepth);
    EXPECT_EQ(3.75, h.TotalWeight);
    EXPECT_EQ(2.0, h.OutsideWeight);
    EXPECT_EQ(0.75, h.DepthBins[100]); // the deepest records: bin 100, never written
    EXPECT_EQ(2.0, h.BinErrors[100]);  // it keeps its count
    EXPECT_EQ(1.0, h.DepthBins[37]);
    EXPECT_EQ(1.0, h.BinErrors[37]);  // 1 / √1
    EXPECT_EQ(1e10, h.BinErrors[36]); // empty bin
    EXPECT_EQ(1.0, h.ThirdBins[37]);

    Hist two;
    two.Initialize(0, 1e10, 1e13);
    for (int n = 0; n < 4; ++n) two.Add(50.0, 2.0, 50.0);
    two.Add(99.0, 1.0, 99.0);
    two.Compute();
    EXPECT_EQ(8.0, two.DepthBins[50]);
    EXPECT_EQ(8.0 / 2.0, two.BinErrors[50]); // bin / √count
}

TEST(Hist, EmptyAndAllAboveTheSurface) {
    Hist empty;
    empty.Initialize(1, 1000.0, 1e13);
    empty.Compute();
    EXPECT_EQ(0.0, empty.TotalWeight);
    EXPECT_EQ(0.0, empty.LargestDepth);
    EXPECT_EQ(1e10, empty.BinErrors[0]);

    Hist above;
    above.Initialize(0, 1000.0, 1e13);
    above.Add(0.0, 1.0, 0.0);
    above.Add(-3.0, 1.0, -3.0);
    above.Compute();
    EXPECT_EQ(2.0, above.OutsideWeight);
    EXPECT_EQ(2.0, above.TotalWeight);
    for (double b : above.DepthBins) EXPECT_EQ(0.0, b);
}

TEST(Hist, SplittingDepthsSitBeforeTheQuantiles) {
    Hist h;
    h.Initialize(1, 1000.0, 1e13);                              // 3 levels
    for (int i = 0; i < 100; ++i) h.Add(i + 0.5, 1.0, i + 0.5); // uniform over 0..100 Å
    h.Add(100.0, 1.0, 100.0);
    h.Compute();
    h.UpdateSplitDepths();
    // Cumulative weight first exceeds 50.5 in bin 50, 75.75 in bin 75, 88.375 in bin 88.
    EXPECT_SOFT_EQ(49.0, h.SplitDepths[0]);
    EXPECT_SOFT_EQ(74.0, h.SplitDepths[1]);
    EXPECT_SOFT_EQ(87.0, h.SplitDepths[2]);

    Hist front;
    front.Initialize(1, 1000.0, 1e13);
    for (int i = 0; i < 10; ++i) front.Add(0.1, 1.0, 0.1);
    front.Add(100.0, 1.0, 100.0);
    front.Compute();
    front.UpdateSplitDepths();
    EXPECT_SOFT_EQ(-1.0, front.SplitDepths[0]); // more than half in the first bin
}

TEST(Hist, SplitTestsAndWeightConservation) {
    Hist h;
    h.Initialize(1, 300.0, 1e13); // depths 100, 200, 300
    int16_t level = 0;
    EXPECT_FALSE(DepthSplit(h, 100.0, level));
    EXPECT_TRUE(DepthSplit(h, 100.5, level));
    EXPECT_EQ(1, level);
    EXPECT_FALSE(DepthSplit(h, 150.0, level));
    EXPECT_TRUE(DepthSplit(h, 1e6, level)); // one level per test
    EXPECT_EQ(2, level);

    // Energy splits: the threshold is the depth range scaled by pX while the count stays
    // above -levels.
    int16_t count = 0;
    EXPECT_TRUE(EnergySplit(h, 0.5, 1.0, count)); // range 0..1 before the first Compute
    EXPECT_EQ(-1, count);
    EXPECT_FALSE(EnergySplit(h, 1.5, 1.0, count));
    count = -3;
    EXPECT_FALSE(EnergySplit(h, 0.1, 1.0, count));
    Hist none;
    none.Initialize(0, 300.0, 1e13);
    int16_t zero = 0;
    EXPECT_FALSE(EnergySplit(none, -1.0, 1.0, zero)); // no levels: never

    // Ions walk down in random steps; each depth split halves the weight and adds a twin.
    // Every weight recorded at the end adds up to the weight launched.
    RandomGenerator g;
    Init(g, 3, 4);
    struct Ion {
        double depth, weight;
        int16_t level;
    };
    double recorded = 0.0;
    const int launched = 200;
    for (int n = 0; n < launched; ++n) {
        std::vector<Ion> active{{0.0, 1.0, 0}};
        while (!active.empty()) {
            Ion ion = active.back();
            active.pop_back();
            while (Uniform(g) < 0.97) {
                ion.depth += 10.0 * Uniform(g);
                if (DepthSplit(h, ion.depth, ion.level)) {
                    ion.weight *= 0.5;
                    active.push_back(ion);
                }
            }
            recorded += ion.weight;
        }
    }
    EXPECT_SOFT_EQ(double(launched), recorded);
}

TEST(Hist, CheckpointsOnUnsignedArithmetic) {
    std::vector<unsigned> hits;
    for (unsigned n = 1; n <= 400; ++n)
        if (IsCheckpoint(n, 100, 100)) hits.push_back(n);
    EXPECT_EQ((std::vector<unsigned>{200, 300, 400}), hits);
    hits.clear();
    for (unsigned n = 1; n <= 130; ++n)
        if (IsCheckpoint(n, 10, 100)) hits.push_back(n);
    EXPECT_EQ((std::vector<unsigned>{110, 120, 130}), hits);
    for (unsigned n = 1; n <= 1000; ++n) {
        EXPECT_FALSE(IsCheckpoint(n, 100, -1)); // -1 is 4294967295 unsigned
        EXPECT_FALSE(IsCheckpoint(n, -10, 0));
        EXPECT_FALSE(IsCheckpoint(n, 0, 0));
    }
}

TEST(VarHist, OneDimensionalRebinConservesTheIntegral) {
    VarHist1D h;
    h.Set(0.0f, 100.0f);
    for (int i = 0; i < kVarBins; ++i) h.Bins[i] = float(i % 7 + 1);
    double before = 0;
    for (float b : h.Bins) before += b * h.nAncho;
    EXPECT_EQ(0, h.Rebin(0.0f, 100.0f)); // width not larger: unchanged
    EXPECT_EQ(0, h.Rebin(0.0f, 50.0f));
    EXPECT_EQ(1, h.Rebin(0.0f, 170.0f));
    double after = 0;
    for (float b : h.Bins) after += b * h.nAncho;
    EXPECT_SOFT_NEAR(before, after, 1e-6);
    EXPECT_FLOAT_EQ(1.7f, h.nAncho);
    EXPECT_EQ(0.0f, h.Bins[99]); // beyond the old range
    EXPECT_DEATH(h.Rebin(0.0f, 0.0f), "width > 0");
}

TEST(VarHist, EveryColumnOfTheGridRebinsAsTheOneDimensionalHistogram) {
    // Irregular columns, some cells and whole columns empty, widened by several odd factors.
    auto g = std::make_unique<VarHist3D>(0.0f);
    g->Lower = 0.0f;
    g->Upper = 37.0f;
    g->nAncho = 0.37f;
    uint32_t state = 12345;
    for (int i = 0; i < kVarBins; ++i)
        for (int c = 0; c < kLateralCells; ++c) {
            state = state * 1664525u + 1013904223u;
            const bool empty = (state >> 28) < 5 || c % 17 == 3;
            g->Cells[i * kLateralCells + c] = empty ? 0.0f : float(state >> 8) * 1e-3f;
        }
    for (float upper : {41.3f, 112.9f, 1000.7f}) {
        auto before = std::make_unique<VarHist3D>(*g);
        ASSERT_EQ(1, g->Rebin(0.0f, upper));
        for (int c = 0; c < kLateralCells; ++c) {
            VarHist1D column;
            column.Set(before->Lower, before->Upper);
            column.nAncho = before->nAncho;
            for (int i = 0; i < kVarBins; ++i)
                column.Bins[i] = before->Cells[i * kLateralCells + c];
            ASSERT_EQ(1, column.Rebin(0.0f, upper));
            for (int i = 0; i < kVarBins; ++i)
                ASSERT_EQ(column.Bins[i], g->Cells[i * kLateralCells + c]) << "column " << c;
        }
        EXPECT_EQ(upper, g->Upper);
    }
}

TEST(VarHist, ThreeDimensionalBinsRebinAndClamp) {
    VarHist3D g(0.0f);
    int i, j, k;
    g.Bin(-1.0, 0, 0, i, j, k);
    EXPECT_EQ(-1, i);
    g.Bin(15.0, -1000.0, 1000.0, i, j, k);
    EXPECT_EQ(1, i);
    EXPECT_EQ(0, j);
    EXPECT_EQ(20, k);
    g.At(99, 3, 4) = 2.0f;
    g.Bin(1500.0, 0, 0, i, j, k); // deeper than the range: widened to 1510 Å first
    EXPECT_EQ(99, i);
    EXPECT_FLOAT_EQ(15.1f, g.nAncho);
    double column = 0;
    for (int n = 0; n < kVarBins; ++n) column += g.At(n, 3, 4) * g.nAncho;
    EXPECT_NEAR(2.0 * 10.0, column, 1e-4);
    EXPECT_EQ(1, g.Rebin(0.0f, 1510.0f)); // same width: still rebins (the 3-D rule)
}

// The bins of records binned on at every checkpoint are those of every record binned at once,
// bit for bit, however often the deepest record moves them; and more records than a store keeps
// in memory read back whole.
TEST(Hist, BinningOnAtCheckpointsIsBinningAllAtOnce) {
    RandomGenerator rng;
    Init(rng, 11, 22);
    Hist onwards, atOnce;
    onwards.Initialize(2, 1e4, 1e13);
    atOnce.Initialize(2, 1e4, 1e13);
    const size_t records = 3 * RecordStore<HistRecord>::kBlock + 123;
    for (size_t n = 0; n < records; ++n) {
        // A tail that sets new deepest records now and then; some outside, some above the
        // surface, weights of split ions.
        const double u = Uniform(rng), depth = n % 97 == 0 ? -3.0 : -400.0 * std::log(u);
        const double weight = std::ldexp(1.0, -int(n % 3)), third = depth * 1.25;
        const bool outside = n % 41 == 0;
        onwards.Add(depth, weight, third, outside);
        atOnce.Add(depth, weight, third, outside);
        if (n % 100 == 99) onwards.Compute();
    }
    onwards.Compute();
    atOnce.Compute();
    EXPECT_EQ(records, onwards.Records.Count());
    EXPECT_EQ(atOnce.LargestDepth, onwards.LargestDepth);
    EXPECT_EQ(atOnce.SmallestDepth, onwards.SmallestDepth);
    EXPECT_EQ(atOnce.LargestThird, onwards.LargestThird);
    EXPECT_EQ(atOnce.TotalWeight, onwards.TotalWeight);
    EXPECT_EQ(atOnce.OutsideWeight, onwards.OutsideWeight);
    for (int i = 0; i < kHistBins; ++i) {
        EXPECT_EQ(atOnce.DepthBins[i], onwards.DepthBins[i]) << i;
        EXPECT_EQ(atOnce.ThirdBins[i], onwards.ThirdBins[i]) << i;
        EXPECT_EQ(atOnce.BinErrors[i], onwards.BinErrors[i]) << i;
        EXPECT_EQ(atOnce.BinRecords[i], onwards.BinRecords[i]) << i;
    }
    // The records read back in order, from any position.
    size_t seen = 0;
    double last = 0.0;
    onwards.Records.ForEachFrom(records - 200, [&](const HistRecord& r) {
        ++seen;
        last = r.Weight;
    });
    EXPECT_EQ(200u, seen);
    EXPECT_EQ(std::ldexp(1.0, -int((records - 1) % 3)), last);
}
