#include "run/ion_window.h"

#include "run/master.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {
// A master's service driven by a random order of events: slaves finish their ions in any
// order (each holds up to `ahead` and finishes them in the order it got them), and slave
// `dies` (when > 0) dies holding its ions when `dieAt` ions have been folded (`died`: how
// many). Checks at every hand-out that ion n gets exactly the state of ions 1..n-W, and
// returns the numbers folded, in order, with the lost ones as 0.
std::vector<uint32_t> Serve(uint32_t window, int slaves, uint32_t ions, unsigned seed, int dies = 0,
                            uint32_t dieAt = 0, int* died = nullptr, int ahead = 1) {
    IonWindow w;
    BeginWindow(w, window, ions);
    std::mt19937 random(seed);
    std::vector<int> idle, busy; // a free place, an ion held, by slave
    for (int k = 0; k < ahead; ++k)
        for (int s = 1; s <= slaves; ++s) idle.push_back(s);
    std::vector<uint32_t> accounted;
    auto serve = [&] {
        for (;;) {
            while (IonSlot* slot = NextToFold(w)) {
                accounted.push_back(slot->Status == IonSlot::kArrived ? slot->Number : 0);
                MarkFolded(w);
            }
            if (idle.empty() || !CanHandOut(w)) return;
            const uint32_t n = HandOut(w, idle.front());
            EXPECT_EQ(n > window ? n - window : 0, w.Folded) << "ion " << n;
            busy.push_back(idle.front());
            idle.erase(idle.begin());
        }
    };
    serve();
    while (!WindowDone(w)) {
        if (busy.empty()) {
            ADD_FAILURE() << "no ion in flight and the block not done";
            break;
        }
        const size_t pick = random() % busy.size();
        const int slave = busy[pick];
        busy.erase(busy.begin() + long(pick));
        if (slave == dies && w.Folded >= dieAt) {
            const int held = int(std::count(busy.begin(), busy.end(), slave)) + 1;
            EXPECT_EQ(held, Lose(w, slave));
            busy.erase(std::remove(busy.begin(), busy.end(), slave), busy.end());
            idle.erase(std::remove(idle.begin(), idle.end(), slave), idle.end());
            dies = 0;
            if (died) *died = int(held);
        } else {
            IonSlot* slot = HeldBy(w, slave);
            EXPECT_NE(nullptr, slot);
            if (!slot) break;
            MarkArrived(w, *slot);
            idle.push_back(slave);
        }
        serve();
    }
    return accounted;
}
} // namespace

// Whatever the order results come in and however many slaves there are, the ions are folded in
// the order of their numbers and each is handed out with the state of the ions W before it.
TEST(IonWindow, IonsFoldInNumberOrderWhateverTheArrivalOrder) {
    struct Case {
        uint32_t window;
        int slaves;
        uint32_t ions;
    };
    const Case cases[] = {{64, 1, 200}, {64, 3, 200}, {64, 16, 500}, {1, 3, 50},
                          {4, 8, 100},  {64, 5, 3},   {2, 2, 1}};
    for (const Case& c : cases)
        for (unsigned seed = 0; seed < 10; ++seed) {
            const int ahead = 1 + int(seed % 2); // a slave holding one ion, or one more ahead
            const std::vector<uint32_t> accounted =
                Serve(c.window, c.slaves, c.ions, seed, 0, 0, nullptr, ahead);
            ASSERT_EQ(c.ions, accounted.size()) << c.window << " " << c.slaves;
            for (uint32_t k = 0; k < c.ions; ++k) ASSERT_EQ(k + 1, accounted[k]);
        }
}

// A slave that dies loses its ions: the fold passes over their numbers, further numbers replace
// them, and every hand-out still gets the state its number defines, also when the death comes
// after the last number was handed out, and when slaves hold an ion ahead.
TEST(IonWindow, ALostIonIsSkippedAndReplaced) {
    // 92: ion 100, the last number, needs ions 1..92 folded; the death comes after it.
    for (int ahead : {1, 2})
        for (uint32_t dieAt : {0u, 50u, 92u}) {
            int deaths = 0;
            for (unsigned seed = 0; seed < 10; ++seed) {
                int died = 0;
                const std::vector<uint32_t> accounted =
                    Serve(8, 3, 100, seed, 2, dieAt, &died, ahead);
                deaths += died > 0;
                ASSERT_EQ(100u + unsigned(died), accounted.size()) << dieAt;
                EXPECT_EQ(died, std::count(accounted.begin(), accounted.end(), 0u)) << dieAt;
                EXPECT_EQ(100, std::count_if(accounted.begin(), accounted.end(),
                                             [](uint32_t n) { return n != 0; }));
                for (uint32_t k = 0; k < accounted.size(); ++k)
                    if (accounted[k] != 0) {
                        ASSERT_EQ(k + 1, accounted[k]);
                    }
            }
            EXPECT_GT(deaths, 0) << dieAt;
        }
}

// The window of a block: as given, none, or from the block's size (1 + 1 % of its ions, so
// that the ions an ion does not see are at most 1 % of the block; at most 64).
TEST(IonWindow, ABlocksWindowFromItsSize) {
    struct Case {
        int window, ions, expected;
    };
    for (const Case& c : std::vector<Case>{{kWindowByBlock, 1, 1},
                                           {kWindowByBlock, 99, 1},
                                           {kWindowByBlock, 100, 2},
                                           {kWindowByBlock, 250, 3},
                                           {kWindowByBlock, 6299, 63},
                                           {kWindowByBlock, 6300, 64},
                                           {kWindowByBlock, 2000000000, 64},
                                           {0, 6000, 0},
                                           {64, 250, 64},
                                           {5, 1000000, 5}})
        EXPECT_EQ(c.expected, BlockWindow(c.window, c.ions)) << c.window << " " << c.ions;
}
