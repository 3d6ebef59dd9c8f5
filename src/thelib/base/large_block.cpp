/*
 * Each block carries its total size in a header just before the address the caller holds. Later
 * calls compare that stored size with kMappedBlock to learn whether the memory came from mmap or
 * malloc, so a block has to go back through free_block or resize_block, not plain free.
 * advise_large_block does not use the header and takes a plain address range.
 */
#include "thelib/base/large_block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qm {

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// Each block starts 16 bytes into what was taken for it; those hold the
// whole size taken, which tells a mapped block from one of malloc.
constexpr size_t kHeader = 16;

// The address sanitizer checks only what malloc gives: under it every block
// comes from there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapping = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapping = false;
#else
constexpr bool kMapping = true;
#endif
#else
constexpr bool kMapping = true;
#endif

bool mapped(size_t total) { return kMapping && total >= kMappedBlock; }

char* base_of(void* block) { return static_cast<char*>(block) - kHeader; }

size_t taken_for(void* block) {
    size_t total;
    std::memcpy(&total, base_of(block), sizeof total);
    return total;
}

void* finish(void* base, size_t total) {
    std::memcpy(base, &total, sizeof total);
    return static_cast<char*>(base) + kHeader;
}

}  // namespace

void* allocate_block(size_t size) {
    // Keeps size + kHeader from wrapping round to a tiny total.
    if (size > SIZE_MAX / 2) return nullptr;
    const size_t total = size + kHeader;
    if (!mapped(total)) {
        void* base = std::malloc(total);
        return base ? finish(base, total) : nullptr;
    }
    void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : finish(base, total);
}

void* resize_block(void* block, size_t size) {
    if (!block) return allocate_block(size);
    if (size > SIZE_MAX / 2) return nullptr;
    const size_t old_total = taken_for(block), total = size + kHeader;
    if (mapped(old_total) && mapped(total)) {  // the kernel moves the pages, nothing is copied
        void* base = ::mremap(base_of(block), old_total, total, MREMAP_MAYMOVE);
        // The header moved along with the old total still in it, so finish writes the new one,
        // which free_block needs to unmap the right length.
        return base == MAP_FAILED ? nullptr : finish(base, total);
    }
    if (!mapped(old_total) && !mapped(total)) {
        void* base = std::realloc(base_of(block), total);
        return base ? finish(base, total) : nullptr;
    }
    // The new size crosses between malloc and mmap, so the content is copied. Growing from 100 to
    // 200000 bytes copies min(116, 200016) - 16 = 100.
    void* moved = allocate_block(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, std::min(old_total, total) - kHeader);
    free_block(block);
    return moved;
}

void free_block(void* block) {
    if (!block) return;
    const size_t total = taken_for(block);
    if (mapped(total)) ::munmap(base_of(block), total);
    else std::free(base_of(block));
}

void advise_large_block(const void* data, size_t size) {
    if (size < 2 * kHugePage) return;
    const auto at = reinterpret_cast<uintptr_t>(data);
    // Rounds inwards to whole 2 MiB pages: 5 MiB of data at address 3 MiB gives start 4 MiB and
    // end 8 MiB.
    const uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (at + size) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace qm
