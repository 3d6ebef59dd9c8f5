// A pool of memory blocks carved from one reserved address range, for a
// caller that asks for the same sizes in the same order time after time (the
// inference library's working tensors, model run after model run). Freed
// blocks go back to the range and merge with free neighbours, so the next run
// finds the same places and touches no new page: what the pool holds stays
// what one run needs, however many runs there are.
//
// Large blocks are placed from the top of the range down, small ones from the
// bottom up: the large, short-lived buffers of one step then never leave a
// hole between small blocks that live on, which would make the next large
// block go further up.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "thelib/base/result.hpp"

namespace qm {

class BlockPool {
public:
    // Every block starts at a multiple of this (the widest vector loads).
    static constexpr size_t kAlignment = 64;

    // Reserves `capacity` bytes of address space; a page is only backed by
    // memory once touched. Blocks of `large_from` bytes or more are large.
    static Result<std::unique_ptr<BlockPool>> reserve(size_t capacity, size_t large_from);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of at least `size` bytes, or nullptr when `size` is 0 or the
    // range has no free stretch that large.
    void* allocate(size_t size);
    // Gives the block back; false when `block` is not one of this pool's.
    bool release(void* block);

private:
    BlockPool(std::byte* base, size_t capacity, size_t large_from);

    std::byte* const base_;
    const size_t capacity_;
    const size_t large_from_;
    std::mutex lock_;
    std::map<size_t, size_t> free_;            // offset -> length, no two adjacent
    std::unordered_map<size_t, size_t> used_;  // offset -> length
};

}  // namespace qm
