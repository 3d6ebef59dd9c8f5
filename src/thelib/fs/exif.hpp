// EXIF fields of an image file: TIFF, JPEG, PNG and WebP through exiv2; HEIF
// through our own walk of its item boxes (`iinf`, `iloc`) to the Exif item,
// whose TIFF block exiv2 then decodes. Reads only. Every offset and length
// the HEIF boxes give is checked against the file before anything is
// allocated or read: an Exif item with an extent outside the file ("Invalid
// HEIF iloc box") or larger than 16 MiB in all is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::exif {

// The raw bytes of one field (an exiv2 key such as
// "Exif.Photo.DateTimeOriginal", the primary image's Exif sub-IFD), or none
// when the file has no such field. Fails with "Unknown image format" for
// other kinds of file, and with the reader's message for damaged ones.
Result<std::optional<std::string>> read_field(const std::string& path, const std::string& key);

// The display text of a date field: "2023-07-14 10:11:12" for the EXIF form
// "2023:07:14 10:11:12", "unknown" for a blank one, else the quoted texts.
std::string display_date_time(std::string_view raw);

// The TIFF block of a HEIF file's Exif item (after its header offset).
Result<std::string> heif_exif_block(int fd);

}  // namespace qm::exif
