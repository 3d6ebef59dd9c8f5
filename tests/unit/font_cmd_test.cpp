/*
 * Builds fonts with chosen name tables in memory and checks how their names are read and how the
 * font listing command answers. The helpers build on each other: name_table turns records into
 * bytes, font_with_names puts them into a real DejaVu Sans, and collection_of wraps a font as a
 * collection. Some tests pass such bytes straight to the reader; others write them into a
 * FontFolder and call the command.
 */
#include <gtest/gtest.h>

#include "commands/font_cmd.hpp"
#include "test_support.hpp"
#include "thelib/image/font_names.hpp"

namespace {

namespace fs = std::filesystem;
using qm::Json;
using qm::log::Level;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Name texts on the Unicode and Windows platforms are UTF-16 with the high byte first. A character
// beyond U+FFFF arrives as two surrogate units, written in turn.
std::string u16be(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += char(c >> 8);
        out += char(c & 0xFF);
    }
    return out;
}

// Overwrites two bytes in place, so the buffer must already reach to at + 2; bits above the lower
// 16 are dropped.
void put16(std::string& b, size_t at, uint32_t v) {
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
uint32_t get32(const std::string& b, size_t at) {
    // Each byte passes through uint8_t first, since a signed char of 0x80 or more would spread
    // ones over the upper bits.
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}

struct Record {
    uint16_t platform, encoding, language, name_id;
    std::string bytes;
    bool outside_storage = false;  // its offset points past the string storage
};

std::string name_table(const std::vector<Record>& records) {
    // The table is a 6-byte header, 12 bytes for each record, then the texts. With two records the
    // texts start at 30, which is the value stored at byte 4.
    std::string header(6 + 12 * records.size(), '\0');
    put16(header, 2, uint32_t(records.size()));
    put16(header, 4, uint32_t(header.size()));
    std::string storage;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        size_t at = 6 + 12 * i;
        put16(header, at, r.platform);
        put16(header, at + 2, r.encoding);
        put16(header, at + 4, r.language);
        put16(header, at + 6, r.name_id);
        put16(header, at + 8, uint32_t(r.bytes.size()));
        put16(header, at + 10, r.outside_storage ? 0xFF00 : uint32_t(storage.size()));
        storage += r.bytes;
    }
    return header + storage;
}

// DejaVu Sans with its name table replaced by one of ours (appended, the
// directory entry pointed at it).
std::string font_with_names(const std::vector<Record>& records) {
    std::string font = qmtest::read_file(kDejaVu);
    uint16_t tables = uint16_t((uint8_t(font[4]) << 8) | uint8_t(font[5]));
    while (font.size() % 4) font += '\0';
    std::string table = name_table(records);
    for (uint16_t i = 0; i < tables; ++i) {
        // Directory entries start at byte 12 and take 16 bytes each: tag, checksum, offset,
        // length. The old checksum is left in place.
        size_t rec = 12 + size_t(i) * 16;
        if (font.compare(rec, 4, "name") == 0) {
            // The size of the padded font is where the new table will begin, so it must be read
            // before the table is appended.
            put32(font, rec + 8, uint32_t(font.size()));
            put32(font, rec + 12, uint32_t(table.size()));
        }
    }
    return font + table;
}

// A collection of `faces` copies of one font; only the first face counts.
std::string collection_of(const std::string& font, uint32_t faces) {
    // Two faces make a header of 12 + 4 * 2 = 20 bytes. The face offsets all point to the same
    // font right behind it, so its data is stored once.
    uint32_t header = 12 + 4 * faces;
    std::string out = "ttcf";
    out += std::string("\0\1\0\0", 4);
    out += std::string(4 + 4 * faces, '\0');
    put32(out, 8, faces);
    for (uint32_t f = 0; f < faces; ++f) put32(out, 12 + 4 * f, header);
    std::string shifted = font;
    uint16_t tables = uint16_t((uint8_t(font[4]) << 8) | uint8_t(font[5]));
    // Table offsets count from the start of the file, so each one moves up by the size of the
    // header put in front.
    for (uint16_t i = 0; i < tables; ++i) put32(shifted, 12 + i * 16 + 8, get32(font, 12 + i * 16 + 8) + header);
    return out + shifted;
}

// Records naming a font in English and in Chinese.
std::vector<Record> named(std::u16string_view full, std::u16string_view family = u"Fam") {
    return {{3, 1, 1033, 1, u16be(family)},
            {3, 1, 1033, 4, u16be(full)},
            {3, 1, 2052, 1, u16be(u"字体")}};
}

TEST(FontNames, RecordsDecodedByPlatformAndEncoding) {
    // Seven bytes: three whole UTF-16 units and one byte left over, which the reader drops.
    std::string odd = u16be(u"Odd") + "x";
    auto records = qm::font::read_name_records(font_with_names({
        {0, 3, 0, 1, u16be(u"Unicode platform")},
        {1, 0, 0, 1, "Mac Roman"},
        {3, 0, 1033, 1, u16be(u"Symbol")},
        {3, 1, 1033, 4, odd},
        {3, 10, 1033, 4, u16be(u"UCS-4 encoding")},
        {3, 1, 1033, 2, std::string("\xD8\x00\x00\x41", 4)},  // unpaired high surrogate
        {3, 1, 1033, 3, u16be(u"\U0001F600")},
        {5, 1, 1033, 1, u16be(u"platform 5")},
        {3, 1, 1033, 6, u16be(u"beyond"), true},
        {3, 1, 1033, 7, ""},
    }));
    ASSERT_TRUE(records.ok()) << records.error();
    std::vector<std::pair<uint16_t, std::string>> got;
    for (const auto& r : *records) got.emplace_back(r.name_id, r.text);
    // Ten records go in and eight come out. Text that is not decoded (Mac Roman, encoding 10, a
    // lone surrogate) becomes empty but keeps its record, whereas platform 5 and the offset past
    // the storage lose theirs.
    std::vector<std::pair<uint16_t, std::string>> want = {
        {1, "Unicode platform"}, {1, ""}, {1, "Symbol"}, {4, "Odd"}, {4, ""}, {2, ""}, {3, "😀"}, {7, ""},
    };
    EXPECT_EQ(got, want);
}

TEST(FontNames, ParserRefusals) {
    std::string font = qmtest::read_file(kDejaVu);
    // Renaming the tag hides a table while the offsets and lengths stay valid, so the missing
    // table is the one thing the reader can object to.
    auto without = [&](const char* tag) {
        std::string f = font;
        uint16_t tables = uint16_t((uint8_t(f[4]) << 8) | uint8_t(f[5]));
        for (uint16_t i = 0; i < tables; ++i)
            if (f.compare(12 + i * 16, 4, tag) == 0) f.replace(12 + i * 16, 4, "zzzz");
        return f;
    };
    // The 40 bytes of the truncated case end inside the second directory entry, which runs from 28
    // to 44. A collection of zero faces has no first face to read.
    struct Case {
        std::string name, bytes, error;
    } cases[] = {
        {"text", "hello, not a font", "unknown magic"},
        {"empty", "", "unknown magic"},
        {"woff", "wOFF" + font.substr(4), "unknown magic"},
        {"truncated directory", font.substr(0, 40), "malformed font"},
        {"no head", without("head"), "the head table is missing or malformed"},
        {"no hhea", without("hhea"), "the hhea table is missing or malformed"},
        {"no maxp", without("maxp"), "the maxp table is missing or malformed"},
        {"empty collection", collection_of(font, 0), "face index is out of bounds"},
    };
    for (const auto& c : cases) {
        auto r = qm::font::read_name_records(c.bytes);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

struct FontFolder {
    qmtest::FreshHome home;
    // Members are initialized in order of declaration, so home must stand before dir, which is
    // built from it.
    fs::path dir = home.dir / "data" / "fonts";
    FontFolder() { fs::create_directories(dir); }
    void add(const std::string& name, const std::string& bytes) { qmtest::write_file(dir / name, bytes); }
};

Json list_fonts(const Json& params) {
    auto answer = qm::font_cmd::list_system_fonts(params);
    // A failed EXPECT does not end the test, so null is returned; ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? answer->content : Json();
}

std::vector<std::string> files_of(const Json& content) {
    std::vector<std::string> out;
    for (const auto& f : content["fonts"]) out.push_back(fs::path(f["path"].get<std::string>()).filename());
    return out;
}

TEST(UserFonts, ListedByFullNameWithTheirNames) {
    FontFolder f;
    f.add("z.ttf", font_with_names(named(u"Alpha")));
    f.add("y.otf", font_with_names({{1, 0, 0, 4, "mac only"}}));
    f.add("x.ttc", collection_of(font_with_names(named(u"Beta")), 2));
    // Both records are full names with the same language number; the Windows one, which also comes
    // second, is the one shown.
    f.add("w.ttf", font_with_names({{0, 3, 1033, 4, u16be(u"First")}, {3, 1, 1033, 4, u16be(u"Later")}}));

    Json content = list_fonts(Json::object());
    // The full names sort as "", "Alpha", "Beta", "Later". Sorting by file name would give w, x,
    // y, z instead.
    EXPECT_EQ(files_of(content), (std::vector<std::string>{"y.otf", "z.ttf", "x.ttc", "w.ttf"}));
    EXPECT_EQ(content["home_dir"], (f.home.dir / "home").string());

    const Json& alpha = content["fonts"][1];
    EXPECT_EQ(alpha["full_name"], "Alpha");
    EXPECT_EQ(alpha["family_name"], "Fam");
    EXPECT_EQ(alpha["local_name"], "字体");
    EXPECT_EQ(alpha["ext"], "ttf");
    EXPECT_EQ(alpha["path"], (f.dir / "z.ttf").string());
    EXPECT_EQ(alpha["names"][1],
              Json::parse(R"({"encoding_id": "1", "language_id": "1033", "name": "Alpha", "name_id": "4"})"));
    EXPECT_EQ(content["fonts"][0]["full_name"], "");
    EXPECT_EQ(content["fonts"][0]["names"][0]["name"], "");
    EXPECT_EQ(content["fonts"][3]["full_name"], "Later");
}

TEST(UserFonts, ExtensionFilterAndFilesLeftOut) {
    FontFolder f;
    std::string font = font_with_names(named(u"Same"));
    f.add("b.ttf", font);
    f.add("a.ttf", font);
    f.add("UPPER.TTF", font);
    f.add("notes.txt", "plain text");
    f.add("web.woff", "wOFF....");
    f.add(".hidden", font);
    fs::create_directories(f.dir / "sub.ttf");
    qmtest::write_file(f.dir / "sub.ttf" / "inner.ttf", font);
    fs::create_symlink(f.dir / "a.ttf", f.dir / "link.ttf");
    fs::create_symlink(f.dir / "gone.ttf", f.dir / "dangling.ttf");

    // Without a filter, or with an empty one, notes.txt and web.woff are parsed too and each logs
    // an error. The filter applies before parsing and minds case: "ttf" leaves out UPPER.TTF, and
    // adding "woff" brings one error back. The number 1 matches just ".hidden", whose leading dot
    // starts no extension.
    struct Case {
        Json exts;
        std::vector<std::string> files;  // sorted by name here: equal full names keep listing order
        int parse_errors;
    } cases[] = {
        {Json(nullptr), {".hidden", "UPPER.TTF", "a.ttf", "b.ttf", "link.ttf"}, 2},
        {Json::array(), {".hidden", "UPPER.TTF", "a.ttf", "b.ttf", "link.ttf"}, 2},
        {Json::array({"ttf"}), {"a.ttf", "b.ttf", "link.ttf"}, 0},
        {Json::array({"ttf", "woff", "otf"}), {"a.ttf", "b.ttf", "link.ttf"}, 1},
        {Json::array({1}), {".hidden"}, 0},
    };
    for (const auto& c : cases) {
        // A new capture for each row starts the error count at zero.
        qmtest::LogCapture log;
        Json params = c.exts.is_null() ? Json::object() : Json{{"exts", c.exts}};
        auto files = files_of(list_fonts(params));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files) << c.exts;
        int parse_errors = 0;
        for (const auto& l : log.lines())
            if (l.level == Level::Error && l.message == "Unable to parse font file: unknown magic") ++parse_errors;
        EXPECT_EQ(parse_errors, c.parse_errors) << c.exts;
    }
}

TEST(UserFonts, Failures) {
    {
        FontFolder f;
        auto answer = qm::font_cmd::list_system_fonts({{"exts", "ttf"}});
        EXPECT_EQ(answer.error(), "exts must be an array");
    }
    {
        qmtest::FreshHome home;  // no fonts folder
        // A missing folder is an error with the system's text, whereas the empty folder in the
        // last block is a success.
        auto answer = qm::font_cmd::list_system_fonts(Json::object());
        EXPECT_EQ(answer.error(), "No such file or directory (os error 2)");
    }
    {
        qmtest::TempDir dir;
        qmtest::ScopedEnv data("XDG_DATA_HOME", (dir / "fonts-base").string());
        fs::create_directories(dir / "fonts-base" / "fonts");
        auto answer = qm::font_cmd::list_system_fonts(Json::object());
        ASSERT_TRUE(answer.ok());
    }
}

}  // namespace
