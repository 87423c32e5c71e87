/*
 * Each ion number passes through a ring of slots: held when handed out, then arrived or lost, then
 * freed in number order, whatever the order of arrival. BeginWindow comes first for each block,
 * since it sizes the ring and resets the counters. HandOut and MarkFolded check nothing, so
 * CanHandOut and NextToFold must be asked before them.
 */
#include "run/ion_window.h"

#include <algorithm>

namespace {
IonSlot& SlotOf(IonWindow& w, uint32_t number) {
    // With W = 4 the ring has 5 slots: number 6 reuses the slot of 1, folded by then.
    return w.Slots[number % w.Slots.size()];
}
} // namespace

void BeginWindow(IonWindow& w, uint32_t window, uint32_t ions) {
    w.Window = std::max(window, 1u);
    w.Wanted = ions;
    w.Next = 1;
    w.Folded = 0;
    w.LostCount = 0;
    w.HeldCount = 0;
    w.Slots.resize(size_t(w.Window) + 1);
    for (IonSlot& slot : w.Slots) slot.Status = IonSlot::kFree;
}

bool MoreToHandOut(const IonWindow& w) {
    // With 10 wanted, 10 handed out and 1 lost, 9 < 10, so number 11 may follow.
    return w.Next - 1 - w.LostCount < w.Wanted;
}

bool CanHandOut(const IonWindow& w) {
    return MoreToHandOut(w) && w.Folded + w.Window >= w.Next;
}

uint32_t HandOut(IonWindow& w, int slave) {
    const uint32_t number = w.Next++;
    IonSlot& slot = SlotOf(w, number);
    slot.Number = number;
    slot.Status = IonSlot::kHeld;
    slot.Holder = slave;
    ++w.HeldCount;
    return number;
}

void MarkArrived(IonWindow& w, IonSlot& slot) {
    slot.Status = IonSlot::kArrived;
    --w.HeldCount;
}

IonSlot* HeldBy(IonWindow& w, int slave) {
    IonSlot* first = nullptr;
    for (IonSlot& slot : w.Slots)
        if (slot.Status == IonSlot::kHeld && slot.Holder == slave &&
            (!first || slot.Number < first->Number))
            first = &slot;
    return first;
}

int Lose(IonWindow& w, int slave) {
    int lost = 0;
    for (IonSlot& slot : w.Slots)
        if (slot.Status == IonSlot::kHeld && slot.Holder == slave) {
            // The slot stays taken, so the fold passes this number in its turn.
            slot.Status = IonSlot::kLost;
            --w.HeldCount;
            ++w.LostCount;
            ++lost;
        }
    return lost;
}

IonSlot* NextToFold(IonWindow& w) {
    // While ions remain, with W = 4 and Next = 6, number 2 can be folded but 3 waits until 6 is
    // out.
    const uint32_t number = w.Folded + 1;
    if (number >= w.Next) return nullptr; // not handed out yet
    // While ions remain to be handed out (or may, should a held one be lost), the fold stops at
    // the state the next one needs.
    if ((MoreToHandOut(w) || w.HeldCount > 0) && number + w.Window > w.Next) return nullptr;
    IonSlot& slot = SlotOf(w, number);
    return slot.Status == IonSlot::kArrived || slot.Status == IonSlot::kLost ? &slot : nullptr;
}

void MarkFolded(IonWindow& w) {
    SlotOf(w, ++w.Folded).Status = IonSlot::kFree;
}

bool WindowDone(const IonWindow& w) {
    return !MoreToHandOut(w) && w.Folded + 1 == w.Next;
}
