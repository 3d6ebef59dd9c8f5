// Large buffers, given back where they are made instead of through a setting
// of the whole process's allocator:
// - blocks made for one purpose and freed after it (a served page file, a
//   decoder's window): `allocate_block` maps each block of kMappedBlock and
//   more for itself and `free_block` unmaps it, so its pages go back to the
//   system at once, whatever the allocator keeps in its heap; smaller blocks
//   (and, under the address sanitizer, all blocks) come from malloc;
// - a request's text, its parsed strings, an answer (strings and vectors of
//   the allocator): reserved whole with `reserve_large` and filled at once.
//   Asking for huge pages before they are touched takes one fault per 2 MiB
//   instead of one per 4 KiB, which is most of the cost of a text of tens of
//   megabytes where a fault is slow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm {

inline constexpr size_t kMappedBlock = size_t(128) << 10;

// A block of at least `size` bytes, aligned to 16; nullptr when memory is short.
void* allocate_block(size_t size);
// The block at `size`, its content kept up to the smaller size (it may move);
// nullptr when memory is short, the block left as it was.
void* resize_block(void* block, size_t size);
// Gives a block of allocate_block or resize_block back; nullptr is ignored.
void free_block(void* block);

struct FreeBlock {
    void operator()(void* block) const { free_block(block); }
};
using BlockPtr = std::unique_ptr<uint8_t, FreeBlock>;

// Advice only: blocks under a few MiB are left alone and a refusal is ignored.
void advise_large_block(const void* data, size_t size);

// Reserves `n` elements in `buffer` (a string or vector) and advises the block
// when that allocated a new one.
template <typename Buffer>
void reserve_large(Buffer& buffer, size_t n) {
    const auto* before = buffer.data();
    buffer.reserve(n);
    if (buffer.data() != before) advise_large_block(buffer.data(), buffer.capacity() * sizeof *buffer.data());
}

}  // namespace qm
