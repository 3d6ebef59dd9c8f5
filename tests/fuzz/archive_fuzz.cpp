// libFuzzer target: the ZIP reader (directory, local headers, every method's
// decoder, size and CRC-32 checks) over arbitrary bytes. Every failure must
// be an answered error; memory stays bounded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "thelib/archive/zip_reader.hpp"
#include "thelib/base/unique_fd.hpp"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UniqueFd fd(::memfd_create("archive", MFD_CLOEXEC));
    if (fd.get() < 0 || ::write(fd.get(), data, size) != ssize_t(size)) return 0;

    auto reader = zip::ZipReader::open(fd.get());
    if (!reader.ok()) return 0;
    static uint8_t buffer[64 << 10];
    uint64_t produced = 0;
    for (;;) {
        auto next = reader.value().next();
        if (!next.ok() || !next.value()) break;
        auto entry = reader.value().open_entry(*next.value());
        if (!entry.ok()) continue;
        for (;;) {
            auto got = entry.value()->read(std::span<uint8_t>(buffer, sizeof buffer));
            if (!got.ok() || got.value() == 0) break;
            produced += got.value();
            if (produced > (uint64_t(256) << 20)) return 0;  // a bomb within its declared size: enough
        }
    }
    return 0;
}
