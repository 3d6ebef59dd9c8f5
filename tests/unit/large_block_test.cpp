// Blocks of allocate_block: content kept through every kind of resize, and a
// large block's pages given back to the system the moment it is freed.
#include "thelib/base/large_block.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

uint8_t pattern(size_t i) { return uint8_t(i * 131 + (i >> 12)); }

// Whether the page holding `at` is mapped in this process.
bool page_is_mapped(const void* at) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident;
    return mincore(reinterpret_cast<void*>(uintptr_t(at) & ~(page - 1)), page, &resident) == 0 || errno != ENOMEM;
}

}  // namespace

TEST(LargeBlock, ContentIsKeptThroughResizes) {
    // Small to small, small to mapped, mapped to mapped (larger and smaller),
    // mapped to small, down to nothing.
    const size_t sizes[] = {100, 100'000, 200'000, 5'000'000, 3'000'000, 1000, 0};
    auto* block = static_cast<uint8_t*>(qm::allocate_block(10));
    ASSERT_NE(block, nullptr);
    size_t size = 10;
    for (size_t i = 0; i < size; ++i) block[i] = pattern(i);
    for (size_t next : sizes) {
        auto* resized = static_cast<uint8_t*>(qm::resize_block(block, next));
        ASSERT_NE(resized, nullptr) << next;
        EXPECT_EQ(uintptr_t(resized) % 16, 0u) << next;
        for (size_t i = 0; i < std::min(size, next); ++i) ASSERT_EQ(resized[i], pattern(i)) << size << " -> " << next;
        for (size_t i = size; i < next; ++i) resized[i] = pattern(i);
        block = resized;
        size = next;
    }
    qm::free_block(block);
    qm::free_block(nullptr);
}

TEST(LargeBlock, ALargeBlockIsGivenBackWhenFreed) {
    for (size_t size : {qm::kMappedBlock, size_t(1) << 20, size_t(16) << 20}) {
        qm::BlockPtr block(static_cast<uint8_t*>(qm::allocate_block(size)));
        ASSERT_NE(block, nullptr);
        std::fill_n(block.get(), size, uint8_t(1));
        const uint8_t* middle = block.get() + size / 2;
        ASSERT_TRUE(page_is_mapped(middle));
        block.reset();
        EXPECT_FALSE(page_is_mapped(middle)) << size;
    }
}
