// The EXIF reader's walk of a HEIF file to its Exif item: an item split over
// extents is read whole, and an `iloc` box whose offsets and lengths do not
// fit in the file is refused before anything is allocated or read.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "thelib/fs/exif.hpp"

namespace {

constexpr const char* kDateKey = "Exif.Photo.DateTimeOriginal";
constexpr uint64_t kMiB = uint64_t(1) << 20;

std::string be_bytes(uint64_t v, int n) {
    std::string out;
    for (int i = n - 1; i >= 0; --i) out += char(v >> (8 * i));
    return out;
}

std::string box(std::string_view type, std::string_view body) {
    return be_bytes(8 + body.size(), 4) + std::string(type) + std::string(body);
}

std::string full_box(std::string_view type, int version, std::string_view body) {
    return box(type, std::string(1, char(version)) + std::string(3, '\0') + std::string(body));
}

// A little-endian TIFF block whose Exif sub-IFD holds DateTimeOriginal.
std::string tiff_with_date(std::string_view date) {
    auto le = [](uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
        return out;
    };
    std::string t = "II*" + std::string(1, '\0') + le(8, 4);
    t += le(1, 2) + le(0x8769, 2) + le(4, 2) + le(1, 4) + le(26, 4) + le(0, 4);  // IFD0 at 8
    t += le(1, 2) + le(0x9003, 2) + le(2, 2) + le(20, 4) + le(44, 4) + le(0, 4);  // Exif IFD at 26
    return t + std::string(date) + std::string(1, '\0');  // the text at 44
}

// The Exif item: a 4-byte offset to the TIFF header, then "Exif\0\0" and the block.
std::string exif_item(std::string_view tiff) { return be_bytes(6, 4) + "Exif" + std::string(2, '\0') + std::string(tiff); }

struct Extent {
    uint64_t offset, length;  // offset from the start of mdat's content
};

// ftyp, meta (hdlr, iinf naming item 1 "Exif", the iloc box made for the
// offset at which `data` begins), then mdat holding `data`.
std::string heif_with(std::string_view data, const std::function<std::string(uint64_t data_at)>& iloc) {
    std::string ftyp = box("ftyp", "heic" + std::string(4, '\0') + "mif1heic");
    std::string hdlr = full_box("hdlr", 0, std::string(4, '\0') + "pict" + std::string(13, '\0'));
    std::string iinf = full_box("iinf", 0, be_bytes(1, 2) + full_box("infe", 2, be_bytes(1, 2) + be_bytes(0, 2) + "Exif" + '\0'));
    auto meta = [&](uint64_t data_at) { return full_box("meta", 0, hdlr + iinf + iloc(data_at)); };
    uint64_t data_at = ftyp.size() + meta(0).size() + 8;
    return ftyp + meta(data_at) + box("mdat", data);
}

// An iloc box of version 1 with 8-byte base, offsets and lengths placing item 1.
std::string heif(std::string_view data, const std::vector<Extent>& extents, uint64_t base = 0) {
    return heif_with(data, [&](uint64_t data_at) {
        std::string item = be_bytes(1, 2) + be_bytes(0, 2) + be_bytes(0, 2) + be_bytes(base, 8) + be_bytes(extents.size(), 2);
        for (const Extent& e : extents) item += be_bytes(data_at + e.offset, 8) + be_bytes(e.length, 8);
        return full_box("iloc", 1, std::string{'\x88', '\x80'} + be_bytes(1, 2) + item);
    });
}

// Writes `bytes` into a file of `dir`, then makes it `size` bytes long (a
// sparse tail of zeros) when that is larger; answers its path.
std::string write_file(const qmtest::TempDir& dir, const std::string& bytes, uint64_t size = 0) {
    std::string path = (dir / "photo.heic").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (size > bytes.size()) std::filesystem::resize_file(path, size);
    return path;
}

TEST(HeifExif, ItemSplitOverExtentsIsReadWhole) {
    qmtest::TempDir dir;
    const std::string item = exif_item(tiff_with_date("2023:07:14 10:11:12"));
    // The item's second half is stored first.
    const size_t half = item.size() / 2;
    const std::string data = item.substr(half) + item.substr(0, half);
    std::string path = write_file(dir, heif(data, {{item.size() - half, half}, {0, item.size() - half}}));
    auto date = qm::exif::read_field(path, kDateKey);
    ASSERT_TRUE(date.ok()) << date.error();
    ASSERT_TRUE(date.value().has_value());
    EXPECT_EQ(qm::exif::display_date_time(**date), "2023-07-14 10:11:12");
}

TEST(HeifExif, LocationsOutsideTheFileAreRefused) {
    const std::string item = exif_item(tiff_with_date("2023:07:14 10:11:12"));
    const uint64_t n = item.size();
    struct Case {
        const char* name;
        std::string file;
        uint64_t size;  // the file's length, when longer than its boxes
        const char* error;
    } cases[] = {
        // The sum of the lengths wraps to 8 and to 64 bytes, and the first
        // extent's 16 MiB are there to be read.
        {"lengths wrap to 8", heif(item, {{0, 16 * kMiB}, {0, 0 - 16 * kMiB + 8}}), 17 * kMiB, "Invalid HEIF iloc box"},
        {"lengths wrap to 64", heif(item, {{0, 16 * kMiB}, {0, 0 - 16 * kMiB + 64}}), 17 * kMiB, "Invalid HEIF iloc box"},
        // base + offset wraps round to the item's true place.
        {"base + offset wraps", heif(item, {{n, n}}, 0 - n), 0, "Invalid HEIF iloc box"},
        {"extent past the end", heif(item, {{0, n + 9}}), 0, "Invalid HEIF iloc box"},
        {"offset past the end", heif(item, {{uint64_t(1) << 40, 4}}), 0, "Invalid HEIF iloc box"},
        {"lengths above 16 MiB", heif(item, {{0, 9 * kMiB}, {0, 9 * kMiB}}), 10 * kMiB, "HEIF Exif item is too large"},
        {"box past the end", heif(item, {{0, n}}) + be_bytes(64, 4) + "free", 0, "Invalid HEIF box size"},
        {"large size cut short", heif(item, {{0, n}}) + be_bytes(1, 4) + "free" + be_bytes(0, 4), 0,
         "Invalid HEIF box size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TempDir dir;
        auto got = qm::exif::read_field(write_file(dir, c.file, c.size), kDateKey);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
    }
}

// An iloc box (version 2) of 4 MiB with fields of no bytes: 400,000 other
// items of 65,535 empty extents each, passed over without a turn per extent
// (billions of turns, minutes, otherwise).
TEST(HeifExif, EmptyExtentsOfOtherItemsArePassedOver) {
    std::string items;
    while (items.size() + 10 <= (4 << 20) - 12) items += be_bytes(2, 4) + be_bytes(0, 2) + be_bytes(0, 2) + be_bytes(65535, 2);
    const uint32_t count = uint32_t(items.size() / 10);
    std::string file = heif_with(exif_item(tiff_with_date("2023:07:14 10:11:12")), [&](uint64_t) {
        return full_box("iloc", 2, std::string(2, '\0') + be_bytes(count, 4) + items);
    });
    qmtest::TempDir dir;
    auto got = qm::exif::read_field(write_file(dir, file), kDateKey);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "HEIF Exif item has no location");
}

}  // namespace
