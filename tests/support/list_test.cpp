/*
 * Pins down a linked list with 1-based positions, a running count and a built-in cursor. Most
 * tests build a list with Make, change it, and read the order back through Ids, which itself moves
 * the cursor. Cursor checks therefore call Next directly or compare Cursor before any such walk.
 * Changing calls return the new count, or -1 for a position out of range, and the ends are checked
 * because Add links behind End.
 */
#include "support/list.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace {

struct Item {
    int id;
    double key;
};

// Walks with First and Next, so the list's cursor is lost. The early return is needed because
// First ends the process on an empty list.
std::vector<int> Ids(List<Item>& list) {
    std::vector<int> ids;
    if (list.NumberOfElements() == 0) return ids;
    for (auto* node = list.First(); node; node = list.Next()) ids.push_back(node->Data.id);
    return ids;
}

List<Item> Make(std::initializer_list<Item> items) {
    List<Item> list;
    for (const Item& item : items) list.Add(item);
    return list;
}

// Counts ByKey evaluations; the sorting test resets it before each case.
int calls = 0;
double ByKey(const Item* item, const Vector*) {
    ++calls;
    return item->key;
}
double ByKeyMinusX(const Item* item, const Vector* v) {
    return item->key - v->x;
}

} // namespace

TEST(List, AddMakesFirstNodeBeginAndEndAndCountsUp) {
    List<Item> list;
    EXPECT_EQ(0, list.Count);
    EXPECT_EQ(nullptr, list.Begin);
    EXPECT_EQ(1, list.Add({1, 0}));
    EXPECT_EQ(list.Begin, list.End);
    EXPECT_EQ(2, list.Add({2, 0}));
    EXPECT_EQ(2, list.End->Data.id);
    list.Clear();
}

TEST(List, InsertAtChecksRangeAndLinksInOrder) {
    List<Item> list = Make({{1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(-1, list.InsertAt(0, {9, 0}));
    EXPECT_EQ(-1, list.InsertAt(5, {9, 0}));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Ids(list));
    EXPECT_EQ(4, list.InsertAt(4, {4, 0})); // Count+1 appends
    EXPECT_EQ(4, list.End->Data.id);
    EXPECT_EQ(5, list.InsertAt(1, {0, 0}));
    // The position is the one the new element takes: 0, 1, 2, 3, 4 with 7 inserted at 3 becomes 0,
    // 1, 7, 2, 3, 4.
    EXPECT_EQ(6, list.InsertAt(3, {7, 0})); // linked after node 2; cursor left on node 2
    EXPECT_EQ((std::vector<int>{0, 1, 7, 2, 3, 4}), Ids(list));
    list.Clear();

    List<Item> empty;
    EXPECT_EQ(1, empty.InsertAt(1, {5, 0}));
    EXPECT_EQ(empty.Begin, empty.End);
    empty.Clear();
}

TEST(List, InsertAtMiddleLeavesCursorOnPredecessor) {
    List<Item> list = Make({{1, 0}, {2, 0}, {3, 0}});
    list.InsertAt(3, {9, 0});
    // Next returns the node under the cursor and then advances, so the predecessor comes first and
    // the inserted node second.
    EXPECT_EQ(2, list.Next()->Data.id);
    EXPECT_EQ(9, list.Next()->Data.id);
    list.Clear();
}

TEST(List, RemoveAtUpdatesEndsAndAllowsAppendAfterwards) {
    List<Item> list = Make({{1, 0}, {2, 0}, {3, 0}});
    EXPECT_EQ(-1, list.RemoveAt(0));
    EXPECT_EQ(-1, list.RemoveAt(4));
    // Removing the last node must move End back to node 2, otherwise the following Add would link
    // behind a removed node.
    EXPECT_EQ(2, list.RemoveAt(3));
    EXPECT_EQ(2, list.End->Data.id);
    EXPECT_EQ(3, list.Add({4, 0}));
    EXPECT_EQ((std::vector<int>{1, 2, 4}), Ids(list));
    EXPECT_EQ(2, list.RemoveAt(1));
    EXPECT_EQ((std::vector<int>{2, 4}), Ids(list));
    list.Clear();

    List<Item> one = Make({{1, 0}});
    EXPECT_EQ(0, one.RemoveAt(1));
    EXPECT_EQ(nullptr, one.Begin);
    EXPECT_EQ(1, one.Add({2, 0}));
    EXPECT_EQ(one.Begin, one.End);
    EXPECT_EQ(2, one.Begin->Data.id);
    one.Clear();
}

TEST(List, RemoveByNodeKeepsCursorForTheIterationIdiom) {
    List<Item> list = Make({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // Remove the even ids while iterating: take the next node before removing.
    auto* node = list.First();
    while (node) {
        // First already left the cursor on the second node, so Next yields the follower of node
        // and moves on. With node 2 in hand, next is 3 and the cursor stands on 4, so removing 2
        // does not disturb the walk.
        auto* next = list.Next();
        if (node->Data.id % 2 == 0) list.Remove(node);
        node = next;
    }
    EXPECT_EQ((std::vector<int>{1, 3}), Ids(list));
    EXPECT_EQ(3, list.End->Data.id);
    list.Remove(list.End);
    list.Remove(list.Begin);
    EXPECT_EQ(0, list.NumberOfElements());
    EXPECT_EQ(1, list.Add({5, 0}));
    EXPECT_EQ(list.Begin, list.End);
    list.Clear();
}

TEST(List, CursorSemanticsOfFirstNextAndGoTo) {
    List<Item> list = Make({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(3, list.GoTo(3)->Data.id);
    // GoTo leaves the cursor on the node it returns, so Next gives 3 again; First leaves it one
    // further, as the single-element list below shows.
    EXPECT_EQ(3, list.Next()->Data.id);
    EXPECT_EQ(4, list.Next()->Data.id);
    EXPECT_EQ(nullptr, list.Next());
    EXPECT_EQ(1, list.GoTo(0)->Data.id);
    list.Clear();

    List<Item> one = Make({{7, 0}});
    EXPECT_EQ(7, one.First()->Data.id);
    EXPECT_EQ(nullptr, one.Next());
    one.Clear();
}

TEST(List, ElementsChangedThroughNodesPersist) {
    List<Item> list = Make({{1, 0}, {2, 0}});
    list.GoTo(2)->Data.key = 5.0;
    EXPECT_EQ(5.0, list.End->Data.key);
    list.Clear();
}

TEST(List, SortIsStableAscendingAndReversedDescending) {
    struct Case {
        int order;
        std::vector<double> keys;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {1, {3, 1, 2}, {2, 3, 1}},       {-1, {3, 1, 2}, {1, 3, 2}},
        {1, {1, 1, 1}, {1, 2, 3}},  // equal values keep their order
        {-1, {1, 1, 1}, {3, 2, 1}}, // ... and are reversed descending
        {1, {2, 1, 2, 1}, {2, 4, 1, 3}},
    };
    for (const Case& c : cases) {
        List<Item> list;
        for (size_t i = 0; i < c.keys.size(); ++i) list.Add({int(i) + 1, c.keys[i]});
        calls = 0;
        EXPECT_EQ(int(c.keys.size()), list.Sort(ByKey, NullVector, c.order));
        EXPECT_EQ(c.expected, Ids(list));
        int n = int(c.keys.size());
        // The count is n + (n-1) + ... + 1, as when each pass evaluates the elements still
        // unsorted: 6 calls for three keys, 10 for four.
        EXPECT_EQ(n * (n + 1) / 2, calls);
        EXPECT_EQ(c.expected.back(), list.End->Data.id);
        list.Clear();
    }
}

TEST(List, SortPassesKeyAndHandlesEmptyAndNotANumber) {
    List<Item> list = Make({{1, 5}, {2, 4}, {3, 6}});
    // The keys become 0.5, -0.5 and 1.5, giving 2, 1, 3. Sorting by magnitude would tie the first
    // two and give 1, 2, 3, so the sign matters.
    list.Sort(ByKeyMinusX, Vector(4.5, 0, 0), 1);
    EXPECT_EQ((std::vector<int>{2, 1, 3}), Ids(list));
    EXPECT_EQ(nullptr, list.Cursor);
    list.Clear();

    List<Item> empty;
    EXPECT_EQ(0, empty.Sort(ByKey, NullVector, 1));

    // Comparisons with NaN are false, yet no element may be lost: the number comes first and the
    // NaNs follow in their old order.
    List<Item> nan = Make({{1, std::nan("")}, {2, 1.0}, {3, std::nan("")}});
    EXPECT_EQ(3, nan.Sort(ByKey, NullVector, 1));
    EXPECT_EQ((std::vector<int>{2, 1, 3}), Ids(nan));
    nan.Clear();
}

TEST(List, FindBestTakesFirstSmallestBelowThreshold) {
    List<Item> list = Make({{1, 3}, {2, 1}, {3, 1}, {4, 2}});
    EXPECT_EQ(2, list.FindBest<Vector>(ByKey, NullVector).id);
    EXPECT_EQ(nullptr, list.Cursor);
    list.Clear();

    // Keys of 1e10 and above do not count as a best value, so the first item is returned although
    // the second has the smallest key.
    List<Item> large = Make({{1, 2e10}, {2, 1e10}, {3, 3e10}});
    EXPECT_EQ(1, large.FindBest<Vector>(ByKey, NullVector).id);
    large.Clear();
}

TEST(List, CopyReplacesContentAndLeavesSourceAlone) {
    List<Item> source = Make({{1, 0}, {2, 0}, {3, 0}});
    // The target starts longer than the source, so old nodes left behind would show up in Ids.
    List<Item> target = Make({{9, 0}, {8, 0}, {7, 0}, {6, 0}, {5, 0}});
    source.GoTo(2);
    auto* cursor = source.Cursor;
    EXPECT_EQ(3, target.Copy(source));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Ids(target));
    EXPECT_EQ(cursor, source.Cursor);
    EXPECT_NE(source.Begin, target.Begin); // copies, not shared nodes
    source.Clear();
    target.Clear();
}

TEST(List, ClearEmptiesTheList) {
    List<Item> list = Make({{1, 0}, {2, 0}});
    EXPECT_EQ(0, list.Clear());
    EXPECT_EQ(0, list.Count);
    EXPECT_EQ(nullptr, list.Begin);
    EXPECT_EQ(nullptr, list.End);
    EXPECT_EQ(nullptr, list.Cursor);
}

TEST(ListDeathTest, FirstOnEmptyListIsAnInternalError) {
    List<Item> list;
    EXPECT_DEATH(list.First(), "Begin != nullptr");
    // The order is checked even for an empty list: 1 returns 0 in the test above, while 0 ends the
    // process.
    EXPECT_DEATH(list.Sort(ByKey, NullVector, 0), "Order == 1");
}

TEST(ListDeathTest, AllocationFailureEndsWithExit302) {
    // Calls the error routine directly instead of exhausting memory. A parent process sees just
    // the low 8 bits of an exit code, 302 - 256 = 46, so gtest's plain ExitedWithCode(302) could
    // not match.
    EXPECT_EXIT(ListAllocateError("Add"), zbxtest::ExitsWith(302),
                "# Error: List::Add, Allocate error");
    EXPECT_EXIT(ListAllocateError("InsertAt"), zbxtest::ExitsWith(302),
                "# Error: List::InsertAt, Allocate error");
}
