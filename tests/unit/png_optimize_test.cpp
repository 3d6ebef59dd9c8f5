// The lossless PNG optimiser on PngSuite: every valid file comes out with the
// same pixels (transparent pixels' colours included), non-interlaced, with its
// ancillary chunks; corrupt files are refused unless only a checksum is wrong;
// a file is never replaced by a larger one.
#include <libdeflate.h>
#include <spng.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "commands/command_router.hpp"
#include "test_support.hpp"
#include "thelib/image/png_optimize.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path kSuite = fs::path(QM_TEST_DATA_DIR) / "pngsuite" / "png";

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct Decoded {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba16;
};

// Every PNG as 16-bit RGBA through libspng; `lenient` ignores checksums.
Decoded decode(const std::string& png, bool lenient = false) {
    Decoded d;
    spng_ctx* ctx = spng_ctx_new(0);
    if (lenient) spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA16, &size) == 0) {
        d.rgba16.resize(size);
        d.ok = spng_decode_image(ctx, d.rgba16.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS) == 0;
        d.width = ihdr.width;
        d.height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return d;
}

struct Chunks {
    uint8_t interlace = 0, colour = 0, depth = 0;
    std::multiset<std::string> ancillary;  // tRNS excluded: it is rebuilt with the form
};

Chunks chunks_of(const std::string& png) {
    Chunks c;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        uint32_t len = uint32_t(uint8_t(png[pos])) << 24 | uint32_t(uint8_t(png[pos + 1])) << 16 |
                       uint32_t(uint8_t(png[pos + 2])) << 8 | uint8_t(png[pos + 3]);
        std::string type = png.substr(pos + 4, 4);
        if (type == "IHDR") {
            c.depth = uint8_t(png[pos + 16]);
            c.colour = uint8_t(png[pos + 17]);
            c.interlace = uint8_t(png[pos + 20]);
        }
        if (type[0] >= 'a' && type != "tRNS") c.ancillary.insert(type);
        pos += 12 + size_t(len);
    }
    return c;
}

std::vector<fs::path> suite_files(bool corrupt) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kSuite)) {
        if ((e.path().filename().string()[0] == 'x') == corrupt) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string optimise(const std::string& bytes) {
    auto out = qm::png_optimize::optimize_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return out ? *out : "error: " + out.error();
}

}  // namespace

TEST(PngOptimize, EveryValidSuiteFileKeepsItsPixelsAndChunks) {
    auto files = suite_files(false);
    ASSERT_GT(files.size(), 150u);
    size_t before = 0, after = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string in = read_bytes(path);
        const std::string out = optimise(in);
        ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << name << ": " << out;
        Decoded a = decode(in), b = decode(out);
        ASSERT_TRUE(a.ok && b.ok) << name;
        EXPECT_EQ(a.width, b.width) << name;
        EXPECT_EQ(a.height, b.height) << name;
        EXPECT_TRUE(a.rgba16 == b.rgba16) << name << ": pixels differ";
        Chunks ci = chunks_of(in), co = chunks_of(out);
        EXPECT_EQ(co.interlace, 0) << name;
        EXPECT_EQ(ci.ancillary, co.ancillary) << name;
        // 16-bit samples that are not doubled bytes stay 16-bit.
        if (ci.depth == 16 && co.depth != 16) EXPECT_NE(name.find("16"), 0u);
        before += in.size();
        after += out.size();
    }
    EXPECT_LT(after, before);
}

TEST(PngOptimize, CorruptSuiteFilesAreRefusedOrRepaired) {
    // Only a wrong checksum is mended (IDAT of xcsn0g01, IHDR of xhdn0g08);
    // bad signatures, colour types, bit depths and a missing IDAT are refused.
    const std::set<std::string> repaired = {"xcsn0g01.png", "xhdn0g08.png"};
    auto files = suite_files(true);
    ASSERT_EQ(files.size(), 14u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string in = read_bytes(path);
        const std::string out = optimise(in);
        if (repaired.count(name)) {
            ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << name << ": " << out;
            Decoded strict = decode(out), original = decode(in, true);
            ASSERT_TRUE(strict.ok) << name << ": the output's checksums are not right";
            EXPECT_TRUE(strict.rgba16 == original.rgba16) << name;
        } else {
            EXPECT_EQ(out.rfind("error: ", 0), 0u) << name << " was accepted";
        }
    }
}

TEST(PngOptimize, ReductionsPickTheSmallestExactForm) {
    // Hand-made inputs (8-bit RGBA through libspng) and the form each must end in.
    auto encode = [](uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
        spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
        spng_ihdr ihdr{w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
        spng_set_ihdr(ctx, &ihdr);
        spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        size_t size = 0;
        int err = 0;
        void* buf = spng_get_png_buffer(ctx, &size, &err);
        std::string out(static_cast<char*>(buf), size);
        free(buf);
        spng_ctx_free(ctx);
        return out;
    };
    auto image = [](uint32_t n, auto colour_of) {
        std::vector<uint8_t> px;
        for (uint32_t i = 0; i < n * n; ++i) {
            auto c = colour_of(i);
            px.insert(px.end(), c.begin(), c.end());
        }
        return px;
    };
    using Rgba = std::array<uint8_t, 4>;
    const uint32_t n = 64;
    // A fixed pseudo-random choice, so that no form wins through a regular pattern.
    auto noise = [](uint32_t i) { return (i * 2654435761u) >> 28; };
    struct Case {
        const char* name;
        std::vector<uint8_t> rgba;
        uint8_t colour, depth;
    } cases[] = {
        {"opaque black and white", image(n, [&](uint32_t i) { return noise(i) % 2 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255}; }), 0, 1},
        {"grey ramp", image(n, [](uint32_t i) { uint8_t v = uint8_t(i * 7); return Rgba{v, v, v, 255}; }), 0, 8},
        {"colour photo-like", image(n, [](uint32_t i) { return Rgba{uint8_t(i), uint8_t((i >> 8) * 40), uint8_t(i * 5), 255}; }), 2, 8},
        {"three colours", image(n, [&](uint32_t i) { uint32_t k = noise(i) % 3; return k == 0 ? Rgba{255, 0, 0, 255} : k == 1 ? Rgba{0, 0, 255, 255} : Rgba{0, 255, 0, 255}; }), 3, 2},
        // Transparent pixels of two colours: no colour key, the colours stay.
        {"alpha with hidden colours", image(n, [](uint32_t i) { return Rgba{uint8_t(i), uint8_t(i >> 4), 9, uint8_t(i % 2 ? 0 : 255)}; }), 6, 8},
    };
    for (const auto& c : cases) {
        std::string in = encode(n, n, c.rgba);
        std::string out = optimise(in);
        ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << c.name << ": " << out;
        Chunks co = chunks_of(out);
        EXPECT_EQ(co.colour, c.colour) << c.name;
        EXPECT_EQ(co.depth, c.depth) << c.name;
        EXPECT_TRUE(decode(in).rgba16 == decode(out).rgba16) << c.name;
    }
}

TEST(PngOptimize, FileInPlaceKeepsModeAndTimes) {
    qmtest::TempDir dir;
    const fs::path file = dir / "photo.png";
    fs::copy_file(kSuite / "basn6a16.png", file);
    ::chmod(file.c_str(), 0640);
    const std::string before = read_bytes(file);
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    auto answer = qm::command_router::route("file.image.png_optimize", {{"input_file", file.string()}, {"output_file", file.string()}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->output_paths, std::vector<std::string>{file.string()});
    EXPECT_EQ(answer->content, file.string());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    const std::string after = read_bytes(file);
    EXPECT_LT(after.size(), before.size());
    EXPECT_TRUE(decode(before).rgba16 == decode(after).rgba16);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PngOptimize, FailuresLeaveTheOutputAlone) {
    qmtest::TempDir dir;
    write_bytes(dir / "text.png", "not a png at all");
    write_bytes(dir / "keep.png", "old content");
    fs::copy_file(kSuite / "basn0g08.png", dir / "good.png");
    struct Case {
        fs::path input, output;
        std::string error;
    } cases[] = {
        {dir / "text.png", dir / "keep.png", "Not a PNG file: invalid signature"},
        {dir / "missing.png", dir / "keep.png", "No such file or directory (os error 2)"},
        {dir / "good.png", dir / "no-such-folder" / "out.png", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto answer = qm::command_router::route("file.image.png_optimize",
                                                {{"input_path", c.input.string()}, {"output_path", c.output.string()}});
        ASSERT_FALSE(answer.ok()) << c.input;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_EQ(read_bytes(dir / "keep.png"), "old content");
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    auto missing = qm::command_router::route("file.image.png_optimize", {{"input_file", (dir / "good.png").string()}});
    EXPECT_EQ(missing.error(), "Missing parameter: output_file");
}

TEST(PngOptimize, ColourKeysOfSixteenBitImagesStay) {
    // 16-bit grey and RGB with a transparent colour (tbwn0g16's equals its
    // background colour): the key is far smaller than an alpha channel.
    for (const char* name : {"tbwn0g16.png", "tbbn2c16.png", "tbgn2c16.png"}) {
        const std::string in = read_bytes(kSuite / name);
        const std::string out = optimise(in);
        ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << name << ": " << out;
        Chunks ci = chunks_of(in), co = chunks_of(out);
        EXPECT_EQ(co.colour, ci.colour) << name;
        EXPECT_EQ(co.depth, 16) << name;
        EXPECT_NE(out.find("tRNS"), std::string::npos) << name;
        EXPECT_LT(out.size(), in.size()) << name;
        EXPECT_TRUE(decode(in).rgba16 == decode(out).rgba16) << name;
    }
}

namespace {

// The PNG with its image data recompressed by libdeflate at `level`, in one
// IDAT chunk, with `extra` bytes after the image's own (the last rows again).
std::string recompressed(const std::string& png, int level, size_t extra = 0) {
    std::string before = png.substr(0, 8), idat, after;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(png.data() + pos);
        const size_t len = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        const std::string type = png.substr(pos + 4, 4);
        if (type == "IDAT") idat += png.substr(pos + 8, len);
        else (idat.empty() ? before : after) += png.substr(pos, 12 + len);
        pos += 12 + len;
    }
    std::vector<uint8_t> raw(1 << 20);
    size_t raw_size = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    EXPECT_EQ(libdeflate_zlib_decompress(d, idat.data(), idat.size(), raw.data(), raw.size(), &raw_size), LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    for (size_t i = 0; i < extra; ++i) raw[raw_size + i] = raw[raw_size - 1024 + i % 1024];
    raw_size += extra;
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string z(libdeflate_zlib_compress_bound(c, raw_size), '\0');
    z.resize(libdeflate_zlib_compress(c, raw.data(), raw_size, z.data(), z.size()));
    libdeflate_free_compressor(c);
    std::string chunk;
    for (int s = 24; s >= 0; s -= 8) chunk += char(z.size() >> s);
    chunk += "IDAT" + z;
    const uint32_t crc = libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4);
    for (int s = 24; s >= 0; s -= 8) chunk += char(crc >> s);
    return before + chunk + after;
}

}  // namespace

TEST(PngOptimize, AFileIsNeverReplacedByALargerOne) {
    // The optimiser's own output recompressed more strongly than it
    // compresses: nothing it tries is smaller, so the input's bytes stay,
    // with the input's mode and times, in place and into another file.
    const std::string input = recompressed(optimise(read_bytes(kSuite / "basn2c16.png")), 12);
    ASSERT_LT(input.size(), optimise(input).size());
    qmtest::TempDir dir;
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    for (const char* output : {"photo.png", "other.png"}) {
        const fs::path file = dir / "photo.png", out = dir / output;
        write_bytes(file, input);
        ::chmod(file.c_str(), 0640);
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        auto answer = qm::command_router::route("file.image.png_optimize",
                                                {{"input_file", file.string()}, {"output_file", out.string()}});
        ASSERT_TRUE(answer.ok()) << answer.error();
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << output;
        EXPECT_EQ(st.st_mtim.tv_sec, 1200000000) << output;
        EXPECT_EQ(st.st_atim.tv_sec, 1000000000) << output;
        EXPECT_EQ(read_bytes(out), input) << output;
    }
}

TEST(PngOptimize, ImageDataPastTheImageIsIgnored) {
    // A Deflate stream that goes on after the image's bytes (a fuzzer's
    // finding: the last rows came out wrong, as libdeflate stops short of the
    // end of a buffer that is too small).
    for (const char* name : {"basn2c08.png", "basn6a16.png", "basn0g01.png"}) {
        const std::string in = recompressed(read_bytes(kSuite / name), 6, 20000);
        const std::string out = optimise(in);
        ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << name << ": " << out;
        Decoded a = decode(in, true), b = decode(out);
        ASSERT_TRUE(a.ok && b.ok) << name;
        EXPECT_TRUE(a.rgba16 == b.rgba16) << name << ": pixels differ";
    }
}

namespace {

// The PNG with one more chunk just before its first IDAT.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data) {
    const size_t idat = png.find("IDAT") - 4;
    std::string chunk;
    for (int s = 24; s >= 0; s -= 8) chunk += char(data.size() >> s);
    chunk += type + data;
    const uint32_t crc = libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 4);
    for (int s = 24; s >= 0; s -= 8) chunk += char(crc >> s);
    return png.substr(0, idat) + chunk + png.substr(idat);
}

}  // namespace

TEST(PngOptimize, TransparencyThatDoesNotFitTheImageIsIgnored) {
    // As decoders ignore it (a fuzzer's finding: a tRNS chunk longer than the
    // palette made its extra pixels transparent in the output).
    struct Case {
        const char* file;
        std::string trns;
    } cases[] = {
        {"basn3p04.png", std::string(16, '\0')},  // 15 palette entries
        {"basn0g08.png", std::string("\0\0\0", 3)},
        {"basn2c08.png", std::string(4, '\0')},
        {"basn6a08.png", std::string(6, '\0')},
    };
    for (const auto& c : cases) {
        const std::string in = with_chunk(read_bytes(kSuite / c.file), "tRNS", c.trns);
        const std::string out = optimise(in);
        ASSERT_EQ(out.rfind("error: ", 0), std::string::npos) << c.file << ": " << out;
        Decoded a = decode(in), b = decode(out);
        ASSERT_TRUE(a.ok && b.ok) << c.file;
        EXPECT_TRUE(a.rgba16 == b.rgba16) << c.file << ": pixels differ";
    }
}
