// BlockPool: a repeated pattern of blocks finds the same places every time
// (what keeps the inference memory flat), freed neighbours merge, large blocks
// stay apart from small ones, and what the pool cannot serve is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "thelib/image/block_pool.hpp"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

std::unique_ptr<qm::BlockPool> make_pool(size_t capacity = 64 * kMiB, size_t large_from = 4 * kMiB) {
    auto pool = qm::BlockPool::reserve(capacity, large_from);
    EXPECT_TRUE(pool.ok());
    return pool.ok() ? std::move(*pool) : nullptr;
}

// One "run": blocks of the sizes given, each freed at the step named (-1:
// kept to the end), like a model's tensors. Answers the addresses in order.
struct Step {
    size_t size;
    int freed_after;  // index of the step after which it is freed
};

std::vector<uintptr_t> replay(qm::BlockPool& pool, const std::vector<Step>& steps) {
    std::vector<void*> blocks;
    std::vector<uintptr_t> addresses;
    for (size_t i = 0; i < steps.size(); ++i) {
        void* block = pool.allocate(steps[i].size);
        EXPECT_NE(block, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % qm::BlockPool::kAlignment, 0u) << i;
        std::memset(block, int(i), steps[i].size);  // writable, and clashes would show below
        blocks.push_back(block);
        addresses.push_back(reinterpret_cast<uintptr_t>(block));
        for (size_t j = 0; j <= i; ++j) {
            if (steps[j].freed_after == int(i) && blocks[j]) {
                EXPECT_EQ(*static_cast<unsigned char*>(blocks[j]), (unsigned char)j) << "block " << j << " overwritten";
                EXPECT_TRUE(pool.release(blocks[j]));
                blocks[j] = nullptr;
            }
        }
    }
    for (void* block : blocks) {
        if (block) {
            EXPECT_TRUE(pool.release(block));
        }
    }
    return addresses;
}

TEST(BlockPool, RepeatedPatternFindsTheSamePlaces) {
    // Small and large blocks, short- and long-lived, one odd size.
    const std::vector<Step> run = {
        {3, -1}, {8 * kMiB, 2}, {64 * 1024, 4}, {6 * kMiB, 3}, {12 * kMiB, 5}, {100, -1}, {5 * kMiB + 17, 6},
        {1000, 7},
    };
    auto pool = make_pool();
    const auto first = replay(*pool, run);
    for (int round = 0; round < 5; ++round) EXPECT_EQ(replay(*pool, run), first) << round;
}

TEST(BlockPool, FreedNeighboursMergeAndLargeBlocksComeFromTheTop) {
    auto pool = make_pool();
    void* a = pool->allocate(1000);
    void* b = pool->allocate(1000);
    void* c = pool->allocate(1000);
    void* large = pool->allocate(8 * kMiB);
    // The small ones from the bottom of the range, the large one at its top.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) + 8 * kMiB, reinterpret_cast<uintptr_t>(a) + 64 * kMiB);
    // Freed in an order that merges on each side: the three become one stretch.
    for (void* block : {a, c, b}) EXPECT_TRUE(pool->release(block));
    EXPECT_EQ(pool->allocate(3000), a);
    EXPECT_TRUE(pool->release(large));
    EXPECT_EQ(pool->allocate(8 * kMiB), large);
}

TEST(BlockPool, RefusesWhatItCannotServe) {
    auto pool = make_pool(16 * kMiB);
    EXPECT_EQ(pool->allocate(0), nullptr);
    EXPECT_EQ(pool->allocate(16 * kMiB + 1), nullptr);
    void* all = pool->allocate(16 * kMiB);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(pool->allocate(1), nullptr);  // full
    int outside = 0;
    EXPECT_FALSE(pool->release(&outside));
    EXPECT_FALSE(pool->release(static_cast<std::byte*>(all) + 64));  // inside, but no block starts there
    EXPECT_TRUE(pool->release(all));
    EXPECT_FALSE(pool->release(all));  // twice
    EXPECT_NE(pool->allocate(1), nullptr);
}

}  // namespace
