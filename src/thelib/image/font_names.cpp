/*
 * Reads name records from a font held in memory. read_name_records checks the magic, the table
 * directory and the sizes of three tables by hand, and only then lets FreeType open the same
 * bytes. FreeType hands back the raw name table, which is parsed here, with Unicode texts going
 * through utf16be_to_utf8. Offsets found in the data are tested with fits before byte_at turns
 * them into pointers.
 */
#include "thelib/image/font_names.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <memory>
#include <optional>

#include "thelib/base/byte_order.hpp"

namespace qm::font {

namespace {

// Checks no bounds: the caller must know that the bytes to be read lie inside b.
const uint8_t* byte_at(std::string_view b, size_t at) { return reinterpret_cast<const uint8_t*>(b.data()) + at; }

// Subtracting instead of adding avoids overflow. For 100 bytes, offset 90 and length 20 fail
// because 20 is more than the 10 left.
bool fits(std::string_view b, uint64_t offset, uint64_t length) { return offset <= b.size() && length <= b.size() - offset; }

struct TableSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The caller must have checked that count records of 16 bytes fit behind the 12-byte header. The
// first record with the tag decides; if its span leaves the file, the table counts as missing.
std::optional<TableSpan> find_table(std::string_view file, uint32_t dir, uint16_t count, std::string_view tag) {
    for (uint16_t i = 0; i < count; ++i) {
        size_t rec = dir + 12 + size_t(i) * 16;
        if (file.substr(rec, 4) == tag) {
            TableSpan span{be32(byte_at(file, rec + 8)), be32(byte_at(file, rec + 12))};
            if (!fits(file, span.offset, span.length)) return std::nullopt;
            return span;
        }
    }
    return std::nullopt;
}

// Platform 0 is Unicode and 3 is Windows, whose encodings 0 and 1 are symbol and Unicode BMP.
// Records of other kinds are kept with empty text.
bool is_utf16_record(uint16_t platform, uint16_t encoding) {
    return platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1));
}

struct FtLibrary {
    FT_Library lib = nullptr;
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

// Must be declared after the FtLibrary it belongs to, so that it is destroyed first: closing the
// library also frees its faces.
struct FtFace {
    FT_Face face = nullptr;
    ~FtFace() {
        if (face) FT_Done_Face(face);
    }
};

}  // namespace

std::optional<std::string> utf16be_to_utf8(std::string_view bytes) {
    std::string out;
    size_t units = bytes.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = be16(byte_at(bytes, i * 2));
        // A low surrogate is consumed together with its high one below, so one met here has no
        // partner.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            uint32_t low = be16(byte_at(bytes, (i + 1) * 2));
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool has_font_magic(std::string_view first_bytes) {
    // Shorter input gives a shorter view, which equals none of the four-byte values, so a match
    // also proves that four bytes exist.
    std::string_view magic = first_bytes.substr(0, 4);
    return magic == std::string_view("\0\1\0\0", 4) || magic == "true" || magic == "OTTO" || magic == "ttcf";
}

Result<std::vector<NameRecord>> read_name_records(std::string_view file) {
    if (!has_font_magic(file)) return fail("unknown magic");
    std::string_view magic = file.substr(0, 4);

    uint32_t dir = 0;
    // A collection stores its face count at byte 8 and the directory offset of the first face at
    // byte 12. A single font has its directory at 0.
    if (magic == "ttcf") {
        if (!fits(file, 0, 12)) return fail("malformed font");
        uint32_t faces = be32(byte_at(file, 8));
        if (faces == 0) return fail("face index is out of bounds");
        if (!fits(file, 12, 4)) return fail("malformed font");
        dir = be32(byte_at(file, 12));
    }
    if (!fits(file, dir, 12)) return fail("malformed font");
    uint16_t tables = be16(byte_at(file, dir + 4));
    // Computed in 64 bits, since a directory offset near the 32-bit limit would wrap when 12 is
    // added.
    if (!fits(file, uint64_t(dir) + 12, uint64_t(tables) * 16)) return fail("malformed font");

    struct Required {
        const char* tag;
        uint32_t min_length;
        const char* error;
    } required[] = {
        {"head", 54, "the head table is missing or malformed"},
        {"hhea", 36, "the hhea table is missing or malformed"},
        {"maxp", 6, "the maxp table is missing or malformed"},
    };
    for (const auto& r : required) {
        auto span = find_table(file, dir, tables, r.tag);
        if (!span || span->length < r.min_length) return fail(r.error);
    }

    // FreeType has the last word on whether this is a font at all.
    FtLibrary ft;
    if (FT_Init_FreeType(&ft.lib) != 0) return fail("malformed font");
    FtFace face;
    // FreeType reads from these bytes without copying them, so file must stay valid while the face
    // is open.
    if (FT_New_Memory_Face(ft.lib, reinterpret_cast<const FT_Byte*>(file.data()), FT_Long(file.size()), 0,
                           &face.face) != 0)
        return fail("malformed font");

    std::vector<NameRecord> records;
    FT_ULong length = 0;
    // With no buffer the call only reports the length. A font without a usable name table is a
    // success with no records.
    if (FT_Load_Sfnt_Table(face.face, TTAG_name, 0, nullptr, &length) != 0 || length < 6) return records;
    std::string table(length, '\0');
    if (FT_Load_Sfnt_Table(face.face, TTAG_name, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) != 0)
        return records;

    uint16_t count = be16(byte_at(table, 2));
    uint16_t storage = be16(byte_at(table, 4));
    std::string_view strings =
        storage <= table.size() ? std::string_view(table).substr(storage) : std::string_view();
    // Records of 12 bytes follow the 6-byte header. A record beyond the table ends the loop, while
    // one with a bad string range is skipped alone.
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = 6 + size_t(i) * 12;
        if (!fits(table, at, 12)) break;
        NameRecord rec{be16(byte_at(table, at)), be16(byte_at(table, at + 2)), be16(byte_at(table, at + 4)),
                       be16(byte_at(table, at + 6)), {}};
        uint16_t len = be16(byte_at(table, at + 8)), off = be16(byte_at(table, at + 10));
        if (rec.platform_id > 4 || storage > table.size() || !fits(strings, off, len)) continue;
        if (is_utf16_record(rec.platform_id, rec.encoding_id))
            rec.text = utf16be_to_utf8(strings.substr(off, len)).value_or("");
        records.push_back(std::move(rec));
    }
    return records;
}

}  // namespace qm::font
