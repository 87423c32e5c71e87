#include "support/large_block.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace {
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
constexpr uintptr_t kPage = 4096;

// The mapping's length: whole 4 KiB pages, at least one. The end is not rounded up to a huge
// page, so a table never costs more memory than its pages; its last partial 2 MiB stay small.
size_t Mapped(size_t bytes) {
    return (std::max<size_t>(bytes, 1) + kPage - 1) / kPage * kPage;
}
} // namespace

void* AllocateLarge(size_t bytes) {
    const size_t size = Mapped(bytes);
    // Map a huge page more than needed and give back the ends, so the block starts on 2 MiB.
    void* whole =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(whole);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = start + size + kHugePage;
    if (aligned > start) munmap(whole, aligned - start);
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, size, MADV_HUGEPAGE); // a hint: without huge pages the block works the same
    return block;
}

void FreeLarge(void* block, size_t bytes) {
    if (block != nullptr) munmap(block, Mapped(bytes));
}
