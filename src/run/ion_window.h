// The master's book of numbered ions (runs independent of the number of workers): ion n is
// simulated on the state that ions 1..n-W left, folded in the order of their numbers, whichever
// slave simulated them and whenever their results came.
//
// Invariants: the numbers handed out are 1..Next-1; the numbers folded (accounted, or lost
// with a slave that died) are 1..Folded; ion n is handed out only when Folded = max(0, n - W),
// and nothing is folded beyond Next - W while ions remain to be handed out or any is held (a
// held one may yet be lost and need a replacement number). So the state a
// slave receives with ion n is exactly that of ions 1..n-W, and at most W numbers are ever
// between Folded and Next: the slots are a ring of W + 1.
#pragma once

#include <cstdint>
#include <vector>

#include "run/message.h"

struct IonSlot {
    enum Status : int { kFree, kHeld, kArrived, kLost };
    uint32_t Number = 0;
    int Status = kFree;
    int Holder = 0;    // the slave simulating it (kHeld)
    Message Result[4]; // its four messages (kArrived)
};

struct IonWindow {
    uint32_t Window = 64;   // W
    uint32_t Wanted = 0;    // ions of the block to account
    uint32_t Next = 1;      // the next number to hand out
    uint32_t Folded = 0;    // numbers 1..Folded are folded
    uint32_t LostCount = 0; // numbers handed out whose ion will not come
    uint32_t HeldCount = 0; // numbers being simulated
    std::vector<IonSlot> Slots;
};

void BeginWindow(IonWindow& w, uint32_t window, uint32_t ions);
// Whether ions remain to be handed out (lost ones are replaced by further numbers).
bool MoreToHandOut(const IonWindow& w);
// Whether the next number may be handed out now (its state is folded).
bool CanHandOut(const IonWindow& w);
// Hands the next number to `slave`.
uint32_t HandOut(IonWindow& w, int slave);
// The slot of the first ion `slave` holds (a slave may hold more than one: it simulates them in
// the order it received them); null when it holds none.
IonSlot* HeldBy(IonWindow& w, int slave);
// Its four messages are in the slot (HeldBy).
void MarkArrived(IonWindow& w, IonSlot& slot);
// The ions of a slave that died or failed in its cycle will not come; how many it held.
int Lose(IonWindow& w, int slave);
// The slot to fold next (arrived or lost, and within the limit), or null.
IonSlot* NextToFold(IonWindow& w);
// After the caller has accounted the ion of NextToFold (a lost one: nothing to account).
void MarkFolded(IonWindow& w);
// Every ion of the block handed out and folded.
bool WindowDone(const IonWindow& w);
