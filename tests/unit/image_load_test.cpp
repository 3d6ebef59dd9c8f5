// load_image and save_image_with_png: every format of the table from a small
// fixture made here, the extension rules, sizes refused before allocation.
#include <ImfRgbaFile.h>
#include <spng.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "test_support.hpp"
#include "thelib/image/image.hpp"

namespace fs = std::filesystem;
using qm::image::Image;
using qm::image::Layout;

namespace {

using Bytes = std::string;

// The temporary stream closes at the end of the statement, so the bytes are on disk before a
// loader opens the path.
void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Stream buffer iterators skip no whitespace and pass NUL bytes through, which binary files need.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Highest byte first: 100000 is 0x000186A0 and gives 00 01 86 A0.
void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
}
// Lowest byte first: 0xF800 gives 00 F8. Bits above the low 16 are dropped.
void put_le16(Bytes& b, uint32_t v) {
    b += char(v);
    b += char(v >> 8);
}
void put_le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b += char(v >> s);
}

// The fixture picture: 2 x 2 pixels, red, green / blue, white (RGBA8); the
// lossy formats are checked with a tolerance.
const uint8_t kRgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

// The stb writers may hand over their output in several pieces, so each call appends to the string
// passed as ctx.
void stb_sink(void* ctx, void* data, int size) { static_cast<Bytes*>(ctx)->append(static_cast<char*>(data), size_t(size)); }

// Goes through the library's own encoder, so tests that start from this fixture also depend on
// encode_png.
Bytes png_fixture() {
    Image image{2, 2, Layout::Rgba8, std::vector<uint8_t>(kRgba, kRgba + 16)};
    return qm::image::encode_png(image).value();
}

Bytes jpeg_fixture() {
    // One colour keeps the lossy codec close to it.
    std::vector<uint8_t> rgb(2 * 2 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0 TurboJPEG allocates the buffer itself, which is why tjFree releases
    // it. Pitch 0 means tightly packed rows, and 4:4:4 sampling keeps colour at full resolution.
    tjCompress2(tj, rgb.data(), 2, 0, 2, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
    Bytes bytes(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// Writes through a temporary file that is removed again. The parameter extra changes only the
// label of the fourth sample, not the bytes stored, so a caller can declare the same kind of data
// as plain or as premultiplied.
Bytes tiff_fixture(const fs::path& dir, const uint8_t* rgba = kRgba, uint16_t extra = EXTRASAMPLE_UNASSALPHA) {
    fs::path path = dir / "fixture.tiff.tmp";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // A row is 2 pixels x 4 samples = 8 bytes, so row 1 starts at rgba + 8.
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(rgba + y * 8), y, 0);
    // Closing writes out the directory; reading the file before that would give an incomplete
    // TIFF.
    TIFFClose(tif);
    Bytes bytes = read_bytes(path);
    fs::remove(path);
    return bytes;
}

Bytes webp_fixture() {
    uint8_t* out = nullptr;
    // The stride is 8 bytes for 2 RGBA pixels. WebP allocates the output, so WebPFree has to
    // release it.
    size_t size = WebPEncodeLosslessRGBA(kRgba, 2, 2, 8, &out);
    Bytes bytes(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    return bytes;
}

Bytes exr_fixture(const fs::path& dir) {
    fs::path path = dir / "fixture.exr.tmp";
    {
        // The inner block ends the life of the output file, whose destructor completes it on disk
        // before read_bytes runs.
        Imf::Rgba px[4];
        for (int i = 0; i < 4; ++i) px[i] = Imf::Rgba(kRgba[i * 4] / 255.0f, kRgba[i * 4 + 1] / 255.0f, kRgba[i * 4 + 2] / 255.0f, 1.0f);
        Imf::RgbaOutputFile file(path.c_str(), 2, 2, Imf::WRITE_RGBA);
        // Strides count pixels here: 1 to the next column, 2 to the next row.
        file.setFrameBuffer(px, 1, 2);
        file.writePixels(2);
    }
    Bytes bytes = read_bytes(path);
    fs::remove(path);
    return bytes;
}

// An unknown kind leaves the result empty. HDR takes three floats a pixel, so its branch drops
// alpha and scales 255 to 1.0.
Bytes stb_fixture(const char* kind) {
    Bytes bytes;
    if (std::string(kind) == "bmp") stbi_write_bmp_to_func(stb_sink, &bytes, 2, 2, 4, kRgba);
    if (std::string(kind) == "tga") stbi_write_tga_to_func(stb_sink, &bytes, 2, 2, 4, kRgba);
    if (std::string(kind) == "hdr") {
        float f[12];
        for (int i = 0; i < 4; ++i) for (int c = 0; c < 3; ++c) f[i * 3 + c] = kRgba[i * 4 + c] / 255.0f;
        stbi_write_hdr_to_func(stb_sink, &bytes, 2, 2, 3, f);
    }
    return bytes;
}

// A 2 x 2 GIF with the four fixture colours (LZW: clear, 0, 1, 2, 3, end
// with a 3-bit code size, packed by hand).
Bytes gif_fixture() {
    Bytes b = "GIF89a";
    put_le16(b, 2);
    put_le16(b, 2);
    // 0xF1 has the top bit set for a global table, and its low three bits hold 1, meaning 2^(1+1)
    // = 4 colours.
    b += char(0xF1);  // global table of 4 colours
    b += '\0';
    b += '\0';
    const uint8_t table[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    b.append(reinterpret_cast<const char*>(table), 12);
    b += ',';
    put_le16(b, 0);
    put_le16(b, 0);
    put_le16(b, 2);
    put_le16(b, 2);
    b += '\0';
    b += char(2);  // minimum code size
    // codes (3 bits): 4 (clear), 0, 1, 2, 3, 5 (end) -> bits LSB first
    uint32_t codes[] = {4, 0, 1, 2, 3, 5};
    // Codes collect in acc from the low end, and whole bytes leave from the same end. Fewer than 8
    // bits stay behind after each round, so 32 bits are ample.
    uint32_t acc = 0;
    int nbits = 0;
    Bytes data;
    int width = 3;
    // Codes 0 to 3 are the colours, 4 is clear and 5 is end, so 6 is the first free table entry.
    int next = 6;
    for (size_t i = 0; i < 6; ++i) {
        acc |= codes[i] << nbits;
        nbits += width;
        // The first colour after a clear adds no entry. The second adds 6 and the third adds 7,
        // which brings next to 8, so the last colour and the end code take 4 bits. That makes 4 x
        // 3 + 2 x 4 = 20 bits, packed as 44 34 05.
        if (i >= 2 && i < 5 && ++next == 8) width = 4;  // the table grows past 7 entries
        while (nbits >= 8) {
            data += char(acc & 0xFF);
            acc >>= 8;
            nbits -= 8;
        }
    }
    // The 4 bits left over go out as a last byte padded with zeros.
    if (nbits) data += char(acc & 0xFF);
    // Image data is a run of blocks that each start with their length; the zero after this single
    // block ends the run.
    b += char(data.size());
    b += data;
    b += '\0';
    b += ';';
    return b;
}

Bytes qoi_fixture() {
    qoi_desc desc{2, 2, 4, QOI_SRGB};
    int size = 0;
    // The encoder allocates the result with malloc, so free() releases it.
    void* out = qoi_encode(kRgba, &desc, &size);
    Bytes bytes(static_cast<char*>(out), size_t(size));
    free(out);
    return bytes;
}

// One 2 x 2 entry of 24 bits with its mask (top-left pixel transparent).
Bytes ico_fixture() {
    Bytes dib;
    put_le32(dib, 40);
    put_le32(dib, 2);
    // The height of the bitmap inside an icon counts colour rows and mask rows together, hence 4
    // for a picture 2 high.
    put_le32(dib, 4);  // colour and mask rows
    put_le16(dib, 1);
    put_le16(dib, 24);
    // The fields so far take 16 bytes; these 24 complete the 40 announced at the start.
    for (int i = 0; i < 6; ++i) put_le32(dib, 0);
    // bottom-up BGR rows padded to 4 bytes: blue, white / red, green
    const uint8_t rows[2][8] = {{255, 0, 0, 255, 255, 255, 0, 0}, {0, 0, 255, 0, 255, 0, 0, 0}};
    for (auto& row : rows) dib.append(reinterpret_cast<const char*>(row), 8);
    // One bit a pixel, leftmost in the highest bit, rows padded to 4 bytes: 0x80 hides only the
    // left pixel of the top row.
    const uint8_t mask[2][4] = {{0, 0, 0, 0}, {0x80, 0, 0, 0}};  // bottom row first; top-left masked
    for (auto& row : mask) dib.append(reinterpret_cast<const char*>(row), 4);
    Bytes b;
    put_le16(b, 0);
    put_le16(b, 1);
    put_le16(b, 1);
    b += char(2);
    b += char(2);
    b += '\0';
    b += '\0';
    put_le16(b, 1);
    put_le16(b, 24);
    put_le32(b, uint32_t(dib.size()));
    // The bitmap starts after the 6-byte header and one 16-byte directory entry.
    put_le32(b, 22);
    return b + dib;
}

// Builds the 128 bytes before the pixel data: the 4-byte magic and a header of 124. Height is
// stored before width, although the parameters come the other way round.
Bytes dds_header(uint32_t w, uint32_t h, uint32_t flags, const char* four, uint32_t bits, uint32_t r, uint32_t g,
                 uint32_t bl, uint32_t a) {
    Bytes b = "DDS ";
    put_le32(b, 124);
    put_le32(b, 0x1007);
    put_le32(b, h);
    put_le32(b, w);
    for (int i = 0; i < 14; ++i) put_le32(b, 0);  // pitch, depth, mips, reserved[11]
    put_le32(b, 32);
    put_le32(b, flags);
    // The explicit length 4 keeps the NUL bytes; without it, the form without a four-letter code
    // would append nothing and shift the later fields.
    b.append(four ? four : "\0\0\0\0", 4);
    put_le32(b, bits);
    put_le32(b, r);
    put_le32(b, g);
    put_le32(b, bl);
    put_le32(b, a);
    for (int i = 0; i < 5; ++i) put_le32(b, 0);
    return b;
}

Bytes dds_rgba_fixture() {
    // The masks apply to a little-endian 32-bit value: red at 0xFF0000 is the third byte in
    // memory, so blue comes first.
    Bytes b = dds_header(2, 2, 0x41, nullptr, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    for (int i = 0; i < 4; ++i) {  // BGRA in memory
        b += char(kRgba[i * 4 + 2]);
        b += char(kRgba[i * 4 + 1]);
        b += char(kRgba[i * 4]);
        b += char(kRgba[i * 4 + 3]);
    }
    return b;
}

// A DXT1 block: colour 0 red, colour 1 blue; indices 0 1 / 1 0 for the
// visible 2 x 2 corner.
Bytes dds_dxt1_fixture() {
    Bytes b = dds_header(2, 2, 0x4, "DXT1", 0, 0, 0, 0, 0);
    // Colours are packed 5-6-5. The first value is greater than the second, which selects the
    // opaque four-colour mode of DXT1.
    put_le16(b, 0xF800);
    put_le16(b, 0x001F);
    // Each row is one byte with 2 bits a pixel, leftmost lowest. 0b0100 reads as 0, 1 and 0b0001
    // as 1, 0.
    put_le32(b, 0b0100 | (0b0001u << 8));
    return b;
}

// A DXT5 block: alpha 255 / 0 with indices 0 1 / 1 0, colour all white.
Bytes dds_dxt5_fixture() {
    Bytes b = dds_header(2, 2, 0x4, "DXT5", 0, 0, 0, 0, 0);
    b += char(255);
    b += char(0);
    // Alpha indices take 3 bits and a block is 4 pixels wide, so the right pixel of row 0 sits at
    // bit 3 and the left pixel of row 1, number 4, at bit 12. Index 1 picks the second alpha, 0.
    uint64_t bits = (1ull << 3) | (1ull << 12);
    // The 16 indices fill 48 bits, written as 6 bytes from the low end.
    for (int i = 0; i < 6; ++i) b += char(bits >> (8 * i));
    put_le16(b, 0xFFFF);
    put_le16(b, 0xFFFF);
    put_le32(b, 0);
    return b;
}

Bytes farbfeld_fixture() {
    Bytes b = "farbfeld";
    put_be32(b, 2);
    put_be32(b, 2);
    // Writing a byte twice multiplies it by 257, so 255 becomes 0xFFFF and scaling back to 8 bits
    // gives exactly the original. Equal halves also make the byte order irrelevant.
    for (uint8_t v : kRgba) {
        b += char(v);
        b += char(v);
    }
    return b;
}

Bytes pnm(const char* text, const Bytes& raw = "") { return Bytes(text) + raw; }

// Holds only a pointer to the expected pixels, so the array has to outlive the case table.
struct Expect {
    Layout layout;
    const uint8_t* rgba;  // 2 x 2 expected as 8-bit RGBA
    // Largest difference allowed per 8-bit channel; 0 demands an exact match.
    int tolerance = 0;
};

const uint8_t kRgbaIcoMasked[16] = {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
const uint8_t kDxt1[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
const uint8_t kDxt5[16] = {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 255};
const uint8_t kGreys[16] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
// Samples 0, 5, 10, 2 with a maximum of 10 scale to 255: 5 gives 127.5, rounded to 128, and 2
// gives 51.
const uint8_t kGrey2[16] = {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 51, 51, 51, 255};

// The layout is compared before the conversion to RGBA8, so a decoder that delivers the right
// colours in another sample format still fails. A failed size check leaves the function, which
// keeps the loop from indexing a buffer of a different size.
void expect_pixels(const Image& image, const Expect& e, const std::string& name) {
    ASSERT_EQ(image.width, 2u) << name;
    ASSERT_EQ(image.height, 2u) << name;
    EXPECT_EQ(int(image.layout), int(e.layout)) << name;
    Image rgba = qm::image::to_rgba8(image).value();
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(rgba.pixels[i], e.rgba[i], e.tolerance) << name << " byte " << i;
    }
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not in
// the folder of the next.
class ImageFiles : public ::testing::Test {
protected:
    qmtest::TempDir dir;
};

}  // namespace

TEST_F(ImageFiles, EveryFormatOfTheTableLoads) {
    const uint8_t kJpeg[16] = {200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255};
    // In a PBM a set bit is black. Both the text 1 0 / 0 1 and the packed rows 0x80, 0x40
    // therefore give black, white / white, black.
    const uint8_t kPbm[16] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    struct Case {
        std::string name;
        Bytes bytes;
        Expect expect;
    } cases[] = {
        {"a.png", png_fixture(), {Layout::Rgba8, kRgba}},
        {"photo.JPEG", jpeg_fixture(), {Layout::Rgb8, kJpeg, 3}},
        {"photo.jpg", jpeg_fixture(), {Layout::Rgb8, kJpeg, 3}},
        {"IMAGE.JPG", jpeg_fixture(), {Layout::Rgb8, kJpeg, 3}},
        {"scan.TIFF", tiff_fixture(dir.path()), {Layout::Rgba8, kRgba}},
        {"scan.tif", tiff_fixture(dir.path()), {Layout::Rgba8, kRgba}},
        {"a.webp", webp_fixture(), {Layout::Rgb8, kRgba}},  // the encoder drops an opaque alpha
        {"a.exr", exr_fixture(dir.path()), {Layout::RgbaF32, kRgba}},
        {"a.bmp", stb_fixture("bmp"), {Layout::Rgba8, kRgba}},
        {"a.tga", stb_fixture("tga"), {Layout::Rgba8, kRgba}},
        {"a.hdr", stb_fixture("hdr"), {Layout::RgbF32, kRgba, 2}},
        {"a.gif", gif_fixture(), {Layout::Rgba8, kRgba}},
        {"a.qoi", qoi_fixture(), {Layout::Rgba8, kRgba}},
        {"a.ico", ico_fixture(), {Layout::Rgba8, kRgbaIcoMasked}},
        {"rgba.dds", dds_rgba_fixture(), {Layout::Rgba8, kRgba}},
        {"bc1.dds", dds_dxt1_fixture(), {Layout::Rgba8, kDxt1}},
        {"bc3.dds", dds_dxt5_fixture(), {Layout::Rgba8, kDxt5}},
        {"a.farbfeld", farbfeld_fixture(), {Layout::Rgba16, kRgba}},
        {"p1.pnm", pnm("P1\n# comment\n2 2\n1 0\n01\n"), {Layout::Grey8, kPbm}},
        {"p4.pnm", pnm("P4 2 2\n", Bytes("\x80\x40", 2)), {Layout::Grey8, kPbm}},
        {"p2.pnm", pnm("P2 2 2 10\n0 5 10 2\n"), {Layout::Grey8, kGrey2}},
        {"p5.pnm", pnm("P5 2 2 255\n", Bytes("\0\xff\xff\0", 4)), {Layout::Grey8, kGreys}},
        {"p3.pnm", pnm("P3 2 2 255 255 0 0 0 255 0 0 0 255 255 255 255"), {Layout::Rgb8, kRgba}},
        {"p6.pnm", pnm("P6\n2 2\n65535\n", Bytes("\xff\xff\0\0\0\0\0\0\xff\xff\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 24)),
         {Layout::Rgb16, kRgba}},
        {"p7.pnm", pnm("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", Bytes(reinterpret_cast<const char*>(kRgba), 16)),
         {Layout::Rgba8, kRgba}},
    };
    // Files keep the spelling of the table, so mixed and upper case extensions are tested as well.
    for (const auto& c : cases) {
        write_bytes(dir / c.name, c.bytes);
        auto image = qm::image::load_image((dir / c.name).string());
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error();
        expect_pixels(*image, c.expect, c.name);
    }
}

TEST_F(ImageFiles, ExtensionNamesTheDecoder) {
    write_bytes(dir / "x.bmp", png_fixture());
    fs::create_directory(dir / "pics.png");
    // The content is a valid PNG under each of these names, so a refusal can only come from the
    // extension.
    for (const char* name : {"README", "x.ppm", "x.PBM", "x.ff", "x.jfif"}) write_bytes(dir / name, png_fixture());
    struct Case {
        std::string name, error;
    } cases[] = {
        {"README", "Unsupported image format: "},
        {"x.ppm", "Unsupported image format: ppm"},
        {"x.PBM", "Unsupported image format: PBM"},
        {"x.ff", "Unsupported image format: ff"},
        {"x.jfif", "Unsupported image format: jfif"},
        {"pics.png", "Path is not a file: " + (dir / "pics.png").string()},
        {"missing.png", "File does not exist: " + (dir / "missing.png").string()},
    };
    // The message repeats the extension as written, PBM staying in capitals, and is empty after
    // the colon for a name without one. A folder and a missing path have accepted extensions and
    // are told apart by their own messages.
    for (const auto& c : cases) {
        auto image = qm::image::load_image((dir / c.name).string());
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error(), c.error) << c.name;
    }
    // A PNG file under a BMP or JPEG name goes to that decoder and fails there.
    write_bytes(dir / "x.JPG", png_fixture());
    for (auto [name, prefix] : {std::pair{"x.bmp", "BMP: "}, {"x.JPG", "JPEG: "}}) {
        auto misnamed = qm::image::load_image((dir / name).string());
        ASSERT_FALSE(misnamed.ok()) << name;
        // rfind from position 0 can match only at the start, so this tests that the message begins
        // with the decoder's name.
        EXPECT_EQ(misnamed.error().rfind(prefix, 0), 0u) << misnamed.error();
    }
}

TEST_F(ImageFiles, HugeHeadersAreRefusedBeforeAllocation) {
    // 100000 x 100000 pixels: tens of GiB; the header alone must be enough
    // to refuse (an attempted allocation would answer "Out of memory").
    Bytes png = png_fixture();
    // Keeps the 8-byte signature, the chunk length and the type IHDR. The new width and height
    // take the place of bytes 16 to 23, and the 5 bytes after them are copied back unchanged.
    Bytes huge_png = png.substr(0, 16);
    put_be32(huge_png, 100000);
    put_be32(huge_png, 100000);
    huge_png += png.substr(24, 5);
    uint32_t crc = 0;  // the IHDR checksum is fixed below with spng's own reader tolerant of nothing
    {
        // CRC-32 of "IHDR" + data
        auto crc32 = [](const Bytes& data) {
            uint32_t c = 0xFFFFFFFFu;
            for (unsigned char ch : data) {
                c ^= ch;
                // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial
                // is applied only when that bit is set.
                for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            }
            return ~c;
        };
        // The checksum covers the type and the 13 data bytes, 17 from offset 12, but not the
        // length in front. With a stale checksum the file could be refused for that instead of its
        // size.
        crc = crc32(huge_png.substr(12, 17));
    }
    put_be32(huge_png, crc);
    // Resumes at 33, just past the old checksum in bytes 29 to 32.
    huge_png += png.substr(33);
    Bytes huge_ff = "farbfeld";
    put_be32(huge_ff, 100000);
    put_be32(huge_ff, 100000);
    Bytes huge_qoi = "qoif";
    put_be32(huge_qoi, 100000);
    put_be32(huge_qoi, 100000);
    // Channel count and colour space, then directly the 8-byte end marker: there are no pixel data
    // at all.
    huge_qoi += Bytes("\x04\x00\0\0\0\0\0\0\0\x01", 10);
    Bytes huge_bmp = stb_fixture("bmp");
    // Width is at offset 18 and height at 22, low byte first: 100000 becomes A0 86 01. The fourth
    // byte is already zero from the original value 2.
    for (int at : {18, 22}) {
        huge_bmp[at] = char(100000 & 0xFF), huge_bmp[at + 1] = char(100000 >> 8 & 0xFF), huge_bmp[at + 2] = char(100000 >> 16);
    }
    struct Case {
        std::string name;
        Bytes bytes;
    } cases[] = {
        {"huge.png", huge_png},
        {"huge.farbfeld", huge_ff},
        {"huge.qoi", huge_qoi},
        {"huge.pnm", "P6 100000 100000 255\n"},
        {"huge.dds", dds_header(100000, 100000, 0x4, "DXT1", 0, 0, 0, 0, 0)},
        {"huge.bmp", huge_bmp},
    };
    for (const auto& c : cases) {
        write_bytes(dir / c.name, c.bytes);
        auto image = qm::image::load_image((dir / c.name).string());
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_NE(image.error().find("Image too large: 100000 x 100000"), std::string::npos) << c.name << ": " << image.error();
    }
    // stb's GIF decoder holds 9 bytes a pixel: 8000 x 8000 is past the limit.
    Bytes big_gif = gif_fixture();
    // Changes the canvas size in the GIF header, low byte first: 8000 is 0x1F40, stored as 40 1F.
    for (int at : {6, 8}) big_gif[at] = char(8000 & 0xFF), big_gif[at + 1] = char(8000 >> 8);
    write_bytes(dir / "big.gif", big_gif);
    // 8000 x 8000 x 9 = 576,000,000 bytes exceeds 536,870,912, while the 4 bytes a pixel of the
    // RGBA result alone would fit. The case thus depends on counting the decoder's working memory.
    EXPECT_EQ(qm::image::load_image((dir / "big.gif").string()).error(),
              "Image too large: 8000 x 8000 pixels need more than the 512 MiB decoding limit");
    // Just below the limit passes the check (and then fails on the missing data).
    Bytes edge = "farbfeld";
    put_be32(edge, 8192);
    put_be32(edge, 8192);  // 8192 * 8192 * 8 = 512 MiB exactly
    write_bytes(dir / "edge.farbfeld", edge);
    // The limit itself is allowed: a refusal at equality would answer with the size message
    // instead of this one.
    EXPECT_EQ(qm::image::load_image((dir / "edge.farbfeld").string()).error(), "farbfeld: truncated file: the pixel data ends early");
}

TEST_F(ImageFiles, BrokenFilesAnswerTheDecodersError) {
    Bytes png = png_fixture();
    for (const char* name : {"a.png", "a.jpeg", "a.tiff", "a.webp", "a.exr", "a.gif", "a.hdr", "a.tga", "a.qoi", "a.ico",
                             "a.pnm", "a.dds", "a.farbfeld", "a.bmp"}) {
        // Three kinds of damage go under each name: nothing at all, a PNG-like start followed by
        // text, and half of a real PNG. Only the failure is checked, because the wording differs
        // by decoder.
        for (const Bytes& bytes : {Bytes(), Bytes("\x89PNG garbage"), png.substr(0, png.size() / 2)}) {
            write_bytes(dir / name, bytes);
            auto image = qm::image::load_image((dir / name).string());
            EXPECT_FALSE(image.ok()) << name << " of " << bytes.size() << " bytes";
        }
    }
}

TEST_F(ImageFiles, HeadersThatLieAreRefused) {
    Bytes empty_farbfeld = "farbfeld";
    put_be32(empty_farbfeld, 0);
    put_be32(empty_farbfeld, 3);
    // An attribute whose size runs 2 GB past the end: refused before OpenEXR allocates it.
    Bytes exr = exr_fixture(dir.path()).substr(0, 8) + Bytes("channels\0chlist\0", 16);
    put_le32(exr, 0x7FFFFFF0);
    exr += "x";
    struct Case {
        std::string name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"empty.farbfeld", empty_farbfeld, "farbfeld: invalid image size"},
        {"attribute.exr", exr, "OpenEXR: truncated file"},
        {"missing-lines.exr", exr_fixture(dir.path()).substr(0, exr_fixture(dir.path()).size() - 1), "OpenEXR: truncated file"},
    };
    // The last case lacks a single byte at its end, so even the smallest cut has to be noticed.
    for (const auto& c : cases) {
        write_bytes(dir / c.name, c.bytes);
        EXPECT_EQ(qm::image::load_image((dir / c.name).string()).error(), c.error) << c.name;
    }
}

TEST_F(ImageFiles, TiffColoursComeOutUnpremultiplied) {
    // Unassociated alpha is stored as it is meant; associated alpha holds
    // colours already multiplied by it (half of 200, 100, 50 at 128).
    const uint8_t plain[16] = {200, 100, 50, 128, 10, 250, 90, 1, 0, 0, 0, 0, 255, 255, 255, 255};
    const uint8_t multiplied[16] = {100, 50, 25, 128, 0, 1, 0, 1, 0, 0, 0, 0, 255, 255, 255, 255};
    // Each colour is divided by alpha / 255 and rounded: 100 x 255 / 128 = 199.2 gives 199, so the
    // 200 lost in 8-bit storage does not return. At alpha 1 a stored 1 becomes 255, and at alpha 0
    // the colours stay 0.
    const uint8_t expected[16] = {199, 100, 50, 128, 0, 255, 0, 1, 0, 0, 0, 0, 255, 255, 255, 255};
    write_bytes(dir / "plain.tiff", tiff_fixture(dir.path(), plain, EXTRASAMPLE_UNASSALPHA));
    write_bytes(dir / "multiplied.tiff", tiff_fixture(dir.path(), multiplied, EXTRASAMPLE_ASSOCALPHA));
    EXPECT_EQ(qm::image::load_image((dir / "plain.tiff").string())->pixels, std::vector<uint8_t>(plain, plain + 16));
    EXPECT_EQ(qm::image::load_image((dir / "multiplied.tiff").string())->pixels, std::vector<uint8_t>(expected, expected + 16));
}

TEST_F(ImageFiles, MessagesDoNotDependOnEarlierFiles) {
    // A top-down BMP (negative height), a run-length BMP, and broken, cut
    // and whole files of the formats that stb reads: each answers the same
    // alone, after any other, and on several threads at once.
    Bytes top_down = stb_fixture("bmp");
    const uint32_t minus_two = uint32_t(-2);
    // Offset 22 is the BMP height. Its sign gives the row order, so -2 still means two rows, now
    // stored from the top.
    std::memcpy(&top_down[22], &minus_two, 4);
    Bytes rle = "BM";
    // The sizes are the file header 14, the info header 40, two palette entries of 4 bytes and 8
    // bytes of run-length data.
    put_le32(rle, 14 + 40 + 8 + 8);
    put_le32(rle, 0);
    put_le32(rle, 14 + 40 + 8);
    for (uint32_t v : {40u, 2u, 2u}) put_le32(rle, v);
    put_le16(rle, 1);
    put_le16(rle, 8);
    for (uint32_t v : {1u, 8u, 0u, 0u, 2u, 0u}) put_le32(rle, v);
    rle += Bytes("\0\0\xff\0\xff\xff\xff\0", 8);   // black, white
    rle += Bytes("\x02\x01\0\0\x02\0\0\x01", 8);  // 2 x white, line end, 2 x black, end
    const Bytes gif = gif_fixture(), tga = stb_fixture("tga"), hdr = stb_fixture("hdr");
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"top.bmp", top_down}, {"rle.bmp", rle},       {"x.gif", "GIF89a garbage"}, {"cut.gif", gif.substr(0, gif.size() - 6)},
        {"a.gif", gif},        {"x.tga", "\x01\x05"}, {"cut.tga", tga.substr(0, 30)}, {"a.tga", tga},
        {"x.hdr", "#?RADIANCE\n"}, {"cut.hdr", hdr.substr(0, hdr.size() - 5)}, {"a.hdr", hdr},
    };
    // Reduces a load to one string, so that success and each error text can be compared in the
    // same way.
    auto answer = [&](const std::string& name) {
        auto image = qm::image::load_image((dir / name).string());
        return image.ok() ? std::string("ok") : image.error();
    };
    // First answer for each file, taken in list order; the passes below compare against it.
    std::map<std::string, std::string> alone;
    for (const auto& [name, bytes] : files) {
        write_bytes(dir / name, bytes);
        alone[name] = answer(name);
    }
    EXPECT_EQ(alone["top.bmp"], "ok");
    EXPECT_EQ(alone["rle.bmp"], "ok");
    // Runs all 11 x 11 ordered pairs, a file after itself included, so state left behind by one
    // load would show up in the next message.
    for (const auto& [first, _] : files) {
        for (const auto& [second, __] : files) {
            answer(first);
            EXPECT_EQ(answer(second), alone[second]) << second << " after " << first;
        }
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while threads run; the rest is shared by
        // reference and lives until the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Stepping by 3 through 11 files reaches each of them within 20 rounds, and the
                // offset t starts the threads on different files.
                const auto& name = files[(round * 3 + t) % files.size()].first;
                if (answer(name) != alone[name]) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ImageFiles, SavedPngReadsBackInItsOwnLayout) {
    struct Case {
        const char* asked;
        const char* written;
    } cases[] = {
        {"out/x.jpg", "out/x.png"},
        {"out/deeper/x", "out/deeper/x.png"},
        {".bashrc", ".bashrc.png"},
        {"a.b/c", "a.b/c.png"},
        {"y.PNG", "y.png"},
    };
    Image rgba{2, 2, Layout::Rgba8, std::vector<uint8_t>(kRgba, kRgba + 16)};
    for (const auto& c : cases) {
        // The extension is replaced by .png in lower case, or added where there is none. A leading
        // dot does not start an extension, nor does a dot in a folder name. The folders out and
        // out/deeper do not exist beforehand, so saving has to create them.
        auto written = qm::image::save_image_with_png(rgba, (dir / c.asked).string());
        ASSERT_TRUE(written.ok()) << c.asked << ": " << written.error();
        EXPECT_EQ(*written, (dir / c.written).string());
        auto back = qm::image::load_image(*written);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->pixels, rgba.pixels);
    }
    // 16-bit samples keep their value (and are big-endian in the file).
    Image grey16{1, 1, Layout::Grey16, {0x02, 0x01}};  // 0x0102 in host order
    auto path = qm::image::save_image_with_png(grey16, (dir / "g16.png").string()).value();
    Bytes file = read_bytes(path);
    spng_ctx* ctx = spng_ctx_new(0);
    // spng reads from this buffer without copying it, so file has to stay alive until the context
    // is freed.
    spng_set_png_buffer(ctx, file.data(), file.size());
    uint8_t raw[2] = {};
    // The raw format returns samples in the byte order of the file. A decode to host order would
    // hide a missing swap on saving.
    ASSERT_EQ(spng_decode_image(ctx, raw, 2, SPNG_FMT_RAW, 0), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(raw[0], 0x01);
    EXPECT_EQ(raw[1], 0x02);
    EXPECT_EQ(qm::image::load_image(path)->pixels, grey16.pixels);
    // An existing file is replaced; a folder in the way is an error.
    write_bytes(dir / "old.png", "old");
    ASSERT_TRUE(qm::image::save_image_with_png(rgba, (dir / "old.png").string()).ok());
    EXPECT_EQ(qm::image::load_image((dir / "old.png").string())->pixels, rgba.pixels);
    // A regular file stands where the parent folder would have to be, so the path cannot be
    // created.
    write_bytes(dir / "file", "x");
    EXPECT_FALSE(qm::image::save_image_with_png(rgba, (dir / "file/sub.png").string()).ok());
}

TEST(ImageConvert, ToRgba8) {
    // Covers clamping and rounding: -1.0 goes to 0, 0.5 to 127.5 and so 128, and 2.0 to 255. The
    // missing alpha becomes 255.
    float f[3] = {-1.0f, 0.5f, 2.0f};
    Image floats{1, 1, Layout::RgbF32, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(f), reinterpret_cast<uint8_t*>(f) + 12)};
    // The grey value is copied to all three colours, and 0x8000 scales to 127.502, which rounds to
    // 128.
    uint16_t ga[2] = {0xFFFF, 0x8000};
    Image grey_alpha{1, 1, Layout::GreyAlpha16, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(ga), reinterpret_cast<uint8_t*>(ga) + 4)};
    EXPECT_EQ(qm::image::to_rgba8(floats)->pixels, (std::vector<uint8_t>{0, 128, 255, 255}));
    EXPECT_EQ(qm::image::to_rgba8(grey_alpha)->pixels, (std::vector<uint8_t>{255, 255, 255, 128}));
}
