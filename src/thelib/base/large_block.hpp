// Large buffers (a request's text, its parsed strings, an answer) are mapped
// fresh and filled at once. Asking for huge pages before they are touched
// takes one fault per 2 MiB instead of one per 4 KiB, which is most of the
// cost of a text of tens of megabytes where a fault is slow.
#pragma once

#include <cstddef>

namespace qm {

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
