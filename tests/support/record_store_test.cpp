// A store of plain records that keeps few in memory: what it holds reads back whole, in order,
// from any position, across the blocks it wrote out; and its memory does not grow with them.
#include "support/record_store.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace {
struct Record {
    double Value;
    int Index;
};
} // namespace

TEST(RecordStore, ReadsBackWhatItHoldsInOrderFromAnyPosition) {
    RecordStore<Record> store;
    const size_t kBlock = RecordStore<Record>::kBlock;
    for (size_t total : {size_t(0), size_t(5), kBlock, kBlock + 1, 3 * kBlock + 17}) {
        store.Clear();
        for (size_t i = 0; i < total; ++i) store.Add({0.5 * double(i), int(i)});
        EXPECT_EQ(total, store.Count());
        for (size_t from : {size_t(0), size_t(1), kBlock - 1, kBlock, kBlock + 3, total}) {
            if (from > total) continue;
            size_t expected = from;
            store.ForEachFrom(from, [&](const Record& r) {
                ASSERT_EQ(int(expected), r.Index) << total << " from " << from;
                ASSERT_EQ(0.5 * double(expected), r.Value);
                ++expected;
            });
            EXPECT_EQ(total, expected) << total << " from " << from;
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// A million records (32 MB of them) with at most a block's worth in memory: the heap in use
// grows by a block, not by the records (a list of nodes took some 56 bytes each).
TEST(RecordStore, MemoryStaysFlatWhateverTheRecords) {
    RecordStore<Record> store;
    store.Add({0.0, 0});
    const size_t before = mallinfo2().uordblks;
    for (int i = 1; i < 1000000; ++i) store.Add({double(i), i});
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 4 * RecordStore<Record>::kBlock * sizeof(Record));
    EXPECT_EQ(1000000u, store.Count());
}
#endif
