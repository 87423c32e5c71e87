#include "support/large_block.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace {

// Whether every page of [block, block + bytes) is mapped (msync fails with ENOMEM otherwise).
bool Mapped(const void* block, size_t bytes) {
    return msync(const_cast<void*>(block), bytes, MS_ASYNC) == 0;
}

TEST(LargeBlock, ZeroAlignedWritableAndWhollyReturned) {
    constexpr size_t kHuge = size_t(2) << 20;
    // Below a page, a page, around a huge page, and the sizes of the stopping and density tables.
    for (size_t bytes :
         {size_t(1), size_t(4096), kHuge - 1, kHuge + 1, size_t(6600000), size_t(11239584)}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(AllocateLarge(bytes));
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % kHuge);
        size_t nonzero = 0;
        for (size_t i = 0; i < bytes; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(0u, nonzero);
        std::memset(block, 0xab, bytes);
        EXPECT_EQ(0xab, block[bytes - 1]);
        FreeLarge(block, bytes);
        // Every page of the block went back, the last one too.
        const size_t last = (bytes - 1) / 4096 * 4096;
        EXPECT_FALSE(Mapped(block, 4096));
        EXPECT_FALSE(Mapped(block + last, 4096));
        EXPECT_EQ(ENOMEM, errno);
    }
    FreeLarge(nullptr, 100); // nothing to return
}

} // namespace
