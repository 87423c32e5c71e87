/*
 * Gives every List<T> one shared, non-template exit when NewNode gets no storage.
 */
#include "support/list.h"

void ListAllocateError(const char* operation) {
    Fatal(ExitCode::kNoMemory, "# Error: List::%s, Allocate error", operation);
}
