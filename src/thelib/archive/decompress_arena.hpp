// Memory for the decoders' libraries, kept across the entries of one archive.
//
// A decoder library asks for its working state at every stream (bzip2's
// 3.6 MB block array, LZMA's dictionary, zstd's window): from the system
// allocator each such block is mapped anew and its pages faulted in again, for
// every entry. An arena hands a block back to the library when it is freed and
// gives it out again to the next stream that fits, so the entries of an
// archive share one set of blocks.
//
// What it holds is bounded by what one stream needs at a time: an allocation
// that no kept block fits first gives back every block not in use. One arena
// serves one thread.
#pragma once

#include <cstddef>
#include <vector>

namespace qm::decompress {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // At least `bytes` bytes (suitably aligned for any type); null when the
    // system has no memory left.
    void* allocate(size_t bytes);
    // Takes back a block of allocate(); null is ignored.
    void release(void* block);

private:
    struct Block {
        void* data;
        size_t bytes;
        bool in_use;
    };
    std::vector<Block> blocks_;
};

}  // namespace qm::decompress
