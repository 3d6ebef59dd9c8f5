/*
 * Lends out malloc blocks and keeps them for reuse: allocate() prefers the smallest free block
 * that fits, release() only marks a block free, and the destructor frees them all, even those
 * still in use.
 */
#include "thelib/archive/decompress_arena.hpp"

#include <algorithm>
#include <cstdlib>

namespace qm::decompress {

Arena::~Arena() {
    for (const Block& b : blocks_) std::free(b.data);
}

void* Arena::allocate(size_t bytes) {
    // A request for zero bytes becomes one, so null can only mean that memory ran out.
    bytes = std::max<size_t>(bytes, 1);
    Block* best = nullptr;
    for (Block& b : blocks_) {
        if (!b.in_use && b.bytes >= bytes && (!best || b.bytes < best->bytes)) best = &b;
    }
    if (best) {
        best->in_use = true;
        return best->data;
    }
    // None fits: what is not in use goes back before a new block is taken.
    std::erase_if(blocks_, [](const Block& b) {
        if (!b.in_use) std::free(b.data);
        return !b.in_use;
    });
    void* data = std::malloc(bytes);
    if (data) blocks_.push_back({data, bytes, true});
    return data;
}

void Arena::release(void* block) {
    if (!block) return;
    for (Block& b : blocks_) {
        if (b.data == block) {
            b.in_use = false;
            return;
        }
    }
}

}  // namespace qm::decompress
