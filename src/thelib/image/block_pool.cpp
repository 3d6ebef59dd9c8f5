/*
 * Blocks are cut from one mapped range using two tables of offsets: free_ holds the free stretches
 * in address order, used_ the rounded length of each block handed out. allocate moves a piece from
 * the first to the second, release moves it back and joins it with its neighbours, both under
 * lock_. The bookkeeping lives outside the range and so touches none of its pages.
 */
#include "thelib/image/block_pool.hpp"

#include <sys/mman.h>

#include <cerrno>

#include "thelib/base/debug_text.hpp"

namespace qm {

Result<std::unique_ptr<BlockPool>> BlockPool::reserve(size_t capacity, size_t large_from) {
    // Rounded down to whole units: 200 becomes 192, and less than 64 becomes 0.
    capacity = capacity / kAlignment * kAlignment;
    if (capacity == 0) return fail("A block pool needs room for one block");
    // Address space only: nothing is counted against the system's memory
    // until a page is written.
    void* base = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return fail("Cannot reserve memory for a block pool: " + os_error_text(errno));
    return std::unique_ptr<BlockPool>(new BlockPool(static_cast<std::byte*>(base), capacity, large_from));
}

BlockPool::BlockPool(std::byte* base, size_t capacity, size_t large_from)
    : base_(base), capacity_(capacity), large_from_(large_from) {
    free_.emplace(0, capacity);
}

BlockPool::~BlockPool() { ::munmap(base_, capacity_); }

void* BlockPool::allocate(size_t size) {
    if (size == 0 || size > capacity_) return nullptr;
    // Rounded up, 100 to 128. As capacity_ is itself a multiple, the result cannot exceed it.
    const size_t length = (size + kAlignment - 1) / kAlignment * kAlignment;
    std::lock_guard guard(lock_);
    size_t offset;
    if (length >= large_from_) {
        // The highest stretch that holds it, taken from its top end.
        auto it = free_.rbegin();
        while (it != free_.rend() && it->second < length) ++it;
        if (it == free_.rend()) return nullptr;
        // Only the length shrinks, the key stays: a stretch of 1024 at 0 gives 256 bytes at 768.
        it->second -= length;
        offset = it->first + it->second;
        if (it->second == 0) free_.erase(it->first);
    } else {
        // The lowest stretch that holds it, taken from its bottom end.
        auto it = free_.begin();
        while (it != free_.end() && it->second < length) ++it;
        if (it == free_.end()) return nullptr;
        offset = it->first;
        if (const size_t rest = it->second - length) free_.emplace_hint(std::next(it), offset + length, rest);
        free_.erase(it);
    }
    used_.emplace(offset, length);
    return base_ + offset;
}

bool BlockPool::release(void* block) {
    auto* p = static_cast<std::byte*>(block);
    if (p < base_ || p >= base_ + capacity_) return false;
    std::lock_guard guard(lock_);
    // Only the exact start of a block is found; a pointer into its middle is refused.
    auto used = used_.find(size_t(p - base_));
    if (used == used_.end()) return false;
    auto [offset, length] = *used;
    used_.erase(used);
    // The first free stretch behind the block; the one before it is the only other possible
    // neighbour.
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && next->first == offset + length) {
        length += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            prev->second += length;
            return true;
        }
    }
    free_.emplace_hint(next, offset, length);
    return true;
}

}  // namespace qm
