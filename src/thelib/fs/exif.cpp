/*
 * Extracts the raw bytes of one Exif field from an image, with the container chosen by its leading
 * bytes and not by the path. TIFF, JPEG, PNG and WebP are parsed by exiv2. For HEIF the code walks
 * the top boxes to `meta`, takes the item ID from `iinf` and that item's byte ranges from `iloc`,
 * joins the ranges and hands the TIFF part to exiv2. The HEIF reads give explicit offsets, so they
 * neither use nor move the descriptor's file position. Failures come back as Result values, and
 * exiv2's exceptions are turned into them in the last step.
 */
#include "thelib/fs/exif.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/base/unique_fd.hpp"

namespace qm::exif {

namespace {

enum class Container { Unknown, Tiff, Jpeg, Png, Webp, Heif };

// `n` is the count of bytes really read, so a tiny file fails the length test before memcmp can
// run past them. Lengths are passed by hand because the TIFF magics contain a NUL.
Container sniff(const unsigned char* h, size_t n) {
    auto starts = [&](const char* magic, size_t len, size_t at = 0) {
        return n >= at + len && std::memcmp(h + at, magic, len) == 0;
    };
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return Container::Tiff;
    if (starts("\xff\xd8", 2)) return Container::Jpeg;
    if (starts("\x89PNG\r\n\x1a\n", 8)) return Container::Png;
    // RIFF wraps other formats too, so the form type at offset 8 must match as well.
    if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return Container::Webp;
    // A 4-byte box size comes before `ftyp` and the major brand follows at offset 8. The
    // compatible brands further on are not looked at.
    if (starts("ftyp", 4, 4)) {
        for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"})
            if (starts(brand, 4, 8)) return Container::Heif;
    }
    return Container::Unknown;
}

// Reads exactly n bytes at offset; a short file is a damaged one.
Status read_at(int fd, void* buf, size_t n, uint64_t offset) {
    auto* p = static_cast<unsigned char*>(buf);
    // pread may deliver less than asked, so the pointer, count and offset advance together until
    // nothing is left.
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(os_error_text(errno));
        if (got == 0) return fail("Truncated HEIF file");
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return {};
}

// Big-endian number of `n` bytes, at most 8: 01 02 gives 258. With `n` 0 the result is 0, which
// item_extents relies on for absent fields.
uint64_t be(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// 16 MiB, the cap on the summed extents of one item.
constexpr uint64_t kMaxExifItem = uint64_t(16) << 20;
constexpr uint64_t kMaxBoxBody = uint64_t(4) << 20;  // the meta boxes we read whole

// Whether `length` bytes from `offset` lie within `size` bytes, without
// forming a sum that could wrap.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

struct Box {
    std::string type;
    uint64_t body;  // offset of the content
    uint64_t size;  // content length
};

// The boxes in [begin, end), in order; `end` lies within the file.
Result<std::vector<Box>> boxes(int fd, uint64_t begin, uint64_t end) {
    std::vector<Box> out;
    // `end - at` cannot wrap, since each step is checked to stay within `end`. A tail shorter than
    // 8 bytes is ignored, and after 4096 boxes the walk stops without an error.
    for (uint64_t at = begin; end - at >= 8 && out.size() < 4096;) {
        unsigned char h[16];
        QM_CHECK(read_at(fd, h, 8, at));
        uint64_t size = be(h, 4), header = 8;
        // Size 1 means a 64-bit size follows the type; size 0 means the box runs to `end`. Sizes
        // count the header, so a plain size of 24 leaves 16 bytes of content.
        if (size == 1) {
            if (end - at < 16) return fail("Invalid HEIF box size");
            QM_CHECK(read_at(fd, h + 8, 8, at + 8));
            size = be(h + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        // The lower bound also guarantees progress: `at` moves by at least 8 bytes a turn.
        if (size < header || size > end - at) return fail("Invalid HEIF box size");
        out.push_back({std::string(reinterpret_cast<char*>(h + 4), 4), at + header, size - header});
        at += size;
    }
    return out;
}

Result<std::string> read_body(int fd, const Box& box) {
    // The size comes from the file, so it is bounded before the string is allocated.
    if (box.size > kMaxBoxBody) return fail("HEIF " + box.type + " box is too large");
    std::string body(box.size, '\0');
    QM_CHECK(read_at(fd, body.data(), body.size(), box.body));
    return body;
}

// The item ID of the first item of type "Exif" in an `iinf` box.
std::optional<uint32_t> exif_item_id(const std::string& iinf) {
    const auto* p = reinterpret_cast<const unsigned char*>(iinf.data());
    size_t n = iinf.size();
    if (n < 6) return std::nullopt;
    size_t at = p[0] == 0 ? 6 : 8;  // full box header, then a 16- or 32-bit count
    while (at + 8 <= n) {
        uint64_t size = be(p + at, 4);
        // A size below 8 could leave the loop standing still. A damaged entry ends the search with
        // no ID instead of an error.
        if (size < 8 || size > n - at) break;
        if (std::memcmp(p + at + 4, "infe", 4) == 0 && size >= 12) {
            const unsigned char* e = p + at + 8;
            int version = e[0];
            // The ID is 16 bits wide in version 2 and 32 bits from version 3, then 2 bytes are
            // stepped over to reach the item type. A version 2 entry therefore needs 12 + 2 + 2 +
            // 4 = 20 bytes.
            size_t id_len = version >= 3 ? 4 : 2;
            if (version >= 2 && size >= 12 + id_len + 2 + 4) {
                uint32_t id = uint32_t(be(e + 4, id_len));
                if (std::memcmp(e + 4 + id_len + 2, "Exif", 4) == 0) return id;
            }
        }
        at += size;
    }
    return std::nullopt;
}

struct Extent {
    uint64_t offset, length;
};

// The file extents of one item in an `iloc` box, each checked to lie within
// a file of `file_size` bytes.
Result<std::vector<Extent>> item_extents(const std::string& iloc, uint32_t wanted, uint64_t file_size) {
    const auto* p = reinterpret_cast<const unsigned char*>(iloc.data());
    size_t n = iloc.size(), at = 0;
    // Reads the next `len` bytes as a number and moves past them, or returns false and leaves the
    // position alone. A length of 0 succeeds with the value 0.
    auto take = [&](size_t len, uint64_t& v) {
        if (len > n - at) return false;
        v = be(p + at, len);
        at += len;
        return true;
    };
    uint64_t version, flags, sizes, sizes2, count;
    if (!take(1, version) || !take(3, flags) || !take(1, sizes) || !take(1, sizes2)) return fail("Invalid HEIF iloc box");
    // Each half byte is a field width: `sizes` 0x48 means 4-byte offsets and 8-byte lengths.
    size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = sizes2 >> 4,
           index_size = version >= 1 ? (sizes2 & 15) : 0;
    // Each field is 0, 4 or 8 bytes long.
    for (size_t field : {offset_size, length_size, base_size, index_size})
        if (field != 0 && field != 4 && field != 8) return fail("Invalid HEIF iloc box");
    if (!take(version < 2 ? 2 : 4, count)) return fail("Invalid HEIF iloc box");
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id, method = 0, ref, base, extents;
        if (!take(version < 2 ? 2 : 4, id)) return fail("Invalid HEIF iloc box");
        if (version >= 1 && (!take(2, method))) return fail("Invalid HEIF iloc box");
        if (!take(2, ref) || !take(base_size, base) || !take(2, extents)) return fail("Invalid HEIF iloc box");
        if (id != wanted) {
            // Passed over in one step: with fields of no bytes, a few
            // megabytes of items would be billions of turns of the extent loop.
            const uint64_t skip = extents * (index_size + offset_size + length_size);
            // The product cannot overflow: at most 65535 extents of 24 bytes each.
            if (skip > n - at) return fail("Invalid HEIF iloc box");
            at += size_t(skip);
            continue;
        }
        // Method 0 with data reference 0 means offsets into this same file, the one layout handled
        // here.
        if ((method & 15) != 0 || ref != 0) return fail("Unsupported HEIF Exif item location");
        std::vector<Extent> found;
        for (uint64_t e = 0; e < extents; ++e) {
            uint64_t index, offset, length;
            if (!take(index_size, index) || !take(offset_size, offset) || !take(length_size, length))
                return fail("Invalid HEIF iloc box");
            // The first test proves that `base + offset` does not wrap, so the second may use the
            // sum. In a file of 1000 bytes, base 900 and offset 50 allow a length up to 50.
            if (!fits(base, offset, file_size) || !fits(base + offset, length, file_size))
                return fail("Invalid HEIF iloc box");
            found.push_back({base + offset, length});
        }
        return found;
    }
    return fail("HEIF Exif item has no location");
}

// The item's extents read one after another; their sum is bounded before
// anything is allocated.
Result<std::string> read_item(int fd, const std::vector<Extent>& extents) {
    uint64_t total = 0;
    for (const Extent& e : extents) {
        // `total` stays at or below the cap, so the subtraction cannot wrap.
        if (e.length > kMaxExifItem - total) return fail("HEIF Exif item is too large");
        total += e.length;
    }
    std::string item(total, '\0');
    size_t at = 0;
    for (const Extent& e : extents) {
        QM_CHECK(read_at(fd, item.data() + at, e.length, e.offset));
        at += e.length;
    }
    return item;
}

}  // namespace

// The first `meta` box with at least 4 bytes of content decides the result; later ones are not
// tried. `fd` stays open and belongs to the caller.
Result<std::string> heif_exif_block(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    const uint64_t file_size = uint64_t(st.st_size);
    QM_TRY(std::vector<Box> top, boxes(fd, 0, file_size));
    for (const Box& meta : top) {
        if (meta.type != "meta" || meta.size < 4) continue;
        // Version and flags fill the first 4 bytes of `meta`, before its child boxes. The size
        // test above keeps the start from passing the end.
        QM_TRY(std::vector<Box> inner, boxes(fd, meta.body + 4, meta.body + meta.size));
        std::optional<uint32_t> id;
        for (const Box& b : inner)
            if (b.type == "iinf") {
                QM_TRY(std::string body, read_body(fd, b));
                id = exif_item_id(body);
            }
        if (!id) return fail("No Exif data found");
        for (const Box& b : inner) {
            if (b.type != "iloc") continue;
            QM_TRY(std::string body, read_body(fd, b));
            QM_TRY(std::vector<Extent> extents, item_extents(body, *id, file_size));
            QM_TRY(std::string item, read_item(fd, extents));
            // A 4-byte offset from the end of itself to the TIFF header.
            if (item.size() < 4) return fail("Invalid HEIF Exif item");
            // With a stored offset of 6, the TIFF block starts at byte 4 + 6 = 10 of the item.
            uint64_t skip = be(reinterpret_cast<const unsigned char*>(item.data()), 4);
            if (skip > item.size() - 4) return fail("Invalid HEIF Exif item");
            return item.substr(4 + skip);
        }
        return fail("HEIF Exif item has no location");
    }
    return fail("No Exif data found");
}

Result<std::optional<std::string>> read_field(const std::string& path, const std::string& key) {
    // Only the blocks that hold the data are read, so no size limit applies.
    QM_TRY(OpenedFile file, open_regular_file(path, FileKind{"files", UINT64_MAX}));
    const UniqueFd& fd = file.fd;
    unsigned char head[16];
    ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
    if (got < 0) return fail(os_error_text(errno));
    Container kind = sniff(head, size_t(got));
    if (kind == Container::Unknown) return fail("Unknown image format");

    // The log level is global to exiv2, so this silences it for the whole process.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    try {
        Exiv2::ExifData data;
        if (kind == Container::Heif) {
            QM_TRY(std::string block, heif_exif_block(fd.get()));
            if (block.size() > UINT32_MAX) return fail("HEIF Exif item is too large");
            Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(block.data()), uint32_t(block.size()));
        } else {
            // The file opened above, whatever the path names by now.
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open("/proc/self/fd/" + std::to_string(fd.get()));
            if (!image.get()) return fail("Unknown image format");
            image->readMetadata();
            data = image->exifData();
        }
        // No Exif data at all is a failure, while data without this key gives an empty optional. A
        // malformed key makes ExifKey throw, which the catch below reports.
        if (data.empty()) return fail("No Exif data found");
        auto it = data.findKey(Exiv2::ExifKey(key));
        if (it == data.end()) return std::optional<std::string>();
        std::string raw(it->size(), '\0');
        // Numeric values are written out little-endian whatever byte order the image uses, so
        // callers can decode them one way.
        if (!raw.empty()) it->copy(reinterpret_cast<Exiv2::byte*>(raw.data()), Exiv2::littleEndian);
        return std::optional<std::string>(std::move(raw));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace qm::exif
