#include "thelib/base/large_block.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace qm {

namespace {
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
}

void advise_large_block(const void* data, size_t size) {
    if (size < 2 * kHugePage) return;
    const auto at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t start = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (at + size) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace qm
