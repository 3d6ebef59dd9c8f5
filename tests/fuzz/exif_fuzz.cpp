// libFuzzer target: the EXIF reader of "file.exif.get" over arbitrary files:
// the container sniff, our walk of a HEIF file to its Exif item (and exiv2's
// decoding of the block it finds) and exiv2's TIFF, JPEG, PNG and WebP
// readers. Every failure must be an answered error; memory stays bounded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qm::UniqueFd fd(::memfd_create("photo", MFD_CLOEXEC));
    if (fd.get() < 0 || ::write(fd.get(), data, size) != ssize_t(size)) return 0;
    auto field = qm::exif::read_field("/proc/self/fd/" + std::to_string(fd.get()), "Exif.Photo.DateTimeOriginal");
    if (field.ok() && field.value()) (void)qm::exif::display_date_time(**field);
    return 0;
}
