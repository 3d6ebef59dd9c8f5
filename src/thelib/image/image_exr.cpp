// OpenEXR: the first part's RGBA channels as 32-bit floats (RGB when the file
// has no alpha channel), read in bands of rows on OpenEXR's thread pool.
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

class MemoryStream : public Imf::IStream {
public:
    explicit MemoryStream(Bytes bytes) : Imf::IStream("image"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        if (n < 0 || pos_ > bytes_.size() || bytes_.size() - pos_ < uint64_t(n)) {
            past_end_ = true;
            throw std::runtime_error("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + pos_, size_t(n));
        pos_ += uint64_t(n);
        return pos_ < bytes_.size();
    }
    uint64_t tellg() override { return pos_; }
    bool past_end() const { return past_end_; }
    void seekg(uint64_t pos) override { pos_ = pos; }

private:
    Bytes bytes_;
    uint64_t pos_ = 0;
    bool past_end_ = false;
};

constexpr int kBandRows = 64;

// The first header as far as it is checked here: where it ends (0 when an
// attribute's name, type, size or value runs past the end of the file:
// OpenEXR allocates a value from its size before reading it) and the data
// window's size (OpenEXR sizes its line buffers from it).
struct HeaderCheck {
    size_t end = 0;
    int64_t width = 0, height = 0;
};

HeaderCheck check_header(Bytes file) {
    HeaderCheck check;
    size_t at = 8;  // after the magic number and the version
    while (at < file.size()) {
        if (file[at] == 0) {
            check.end = at + 1;
            return check;
        }
        const size_t name = at;
        for (int text = 0; text < 2; ++text) {  // name and type, each ended by a NUL
            const void* end = std::memchr(file.data() + at, 0, file.size() - at);
            if (!end) return check;
            at = size_t(static_cast<const uint8_t*>(end) - file.data()) + 1;
        }
        if (file.size() - at < 4 || le32(&file[at]) > file.size() - at - 4) return check;
        const uint32_t size = le32(&file[at]);
        if (size == 16 && std::strcmp(reinterpret_cast<const char*>(&file[name]), "dataWindow") == 0) {
            const uint8_t* box = &file[at + 4];  // x min, y min, x max, y max
            check.width = int64_t(int32_t(le32(box + 8))) - int32_t(le32(box)) + 1;
            check.height = int64_t(int32_t(le32(box + 12))) - int32_t(le32(box + 4)) + 1;
        }
        at += 4 + size;
    }
    return check;
}

int lines_per_chunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::ZIP_COMPRESSION: case Imf::PXR24_COMPRESSION: return 16;
        case Imf::PIZ_COMPRESSION: case Imf::B44_COMPRESSION: case Imf::B44A_COMPRESSION: case Imf::DWAA_COMPRESSION: return 32;
        case Imf::DWAB_COMPRESSION: return 256;
        default: return 1;
    }
}

// Whether each chunk that the offset table of a single-part scanline file
// names (a line number, a size, the data) lies inside the file: OpenEXR
// leaves the lines of a missing chunk as they were.
bool chunks_inside(Bytes file, size_t table, uint64_t chunks) {
    if (table > file.size() || (file.size() - table) / 8 < chunks) return false;
    for (uint64_t i = 0; i < chunks; ++i) {
        uint64_t offset = 0;
        std::memcpy(&offset, &file[table + i * 8], 8);  // little-endian, as the host
        if (offset < table || offset > file.size() || file.size() - offset < 8 ||
            le32(&file[offset + 4]) > file.size() - offset - 8) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<Image> decode_exr(Bytes file) {
    static std::once_flag pool_once;
    std::call_once(pool_once, [] { Imf::setGlobalThreadCount(int(std::max(1u, std::thread::hardware_concurrency()))); });
    constexpr uint32_t kMagic = 20000630;
    const bool has_magic = file.size() >= 8 && le32(file.data()) == kMagic;
    const HeaderCheck header = has_magic ? check_header(file) : HeaderCheck{};
    if (has_magic && header.end == 0) return fail("OpenEXR: truncated file");
    if (header.width > 0 && header.height > 0 && header.width <= UINT32_MAX && header.height <= UINT32_MAX) {
        QM_CHECK(check_decoded_size(uint32_t(header.width), uint32_t(header.height), 12));
    }
    const size_t table = header.end;  // where the chunk offsets start
    MemoryStream stream(file);
    try {
        Imf::RgbaInputFile input(stream, Imf::globalThreadCount());
        const Imath::Box2i window = input.dataWindow();
        const int64_t width = int64_t(window.max.x) - window.min.x + 1;
        const int64_t height = int64_t(window.max.y) - window.min.y + 1;
        if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX) return fail("OpenEXR: invalid data window");
        const bool alpha = input.header().channels().findChannel("A") != nullptr;
        QM_CHECK(check_decoded_size(uint32_t(width), uint32_t(height), alpha ? 16 : 12));
        // Single-part scanline files (no flag for tiles, deep data or parts).
        constexpr uint32_t kOtherForms = 0x200 | 0x800 | 0x1000;
        if (has_magic && !(le32(file.data() + 4) & kOtherForms)) {
            const uint64_t lines = lines_per_chunk(input.header().compression());
            if (!chunks_inside(file, table, (uint64_t(height) + lines - 1) / lines)) return fail("OpenEXR: truncated file");
        }
        QM_TRY(Image image, Image::allocate(uint32_t(width), uint32_t(height), alpha ? Layout::RgbaF32 : Layout::RgbF32));
        std::vector<Imf::Rgba> band(size_t(width) * kBandRows);
        float* out = reinterpret_cast<float*>(image.pixels.data());
        const int channels = alpha ? 4 : 3;
        for (int64_t y0 = 0; y0 < height; y0 += kBandRows) {
            const int64_t rows = std::min<int64_t>(kBandRows, height - y0);
            const int64_t first = window.min.y + y0;
            // The frame buffer is addressed with data-window coordinates.
            input.setFrameBuffer(band.data() - window.min.x - first * width, 1, size_t(width));
            input.readPixels(int(first), int(first + rows - 1));
            for (size_t i = 0, n = size_t(rows * width); i < n; ++i, out += channels) {
                out[0] = band[i].r;
                out[1] = band[i].g;
                out[2] = band[i].b;
                if (alpha) out[3] = band[i].a;
            }
        }
        return image;
    } catch (const std::bad_alloc&) {
        return fail("OpenEXR: out of memory");
    } catch (const std::exception& e) {
        // Reads past the end may be caught inside OpenEXR and reported otherwise.
        if (stream.past_end()) return fail("OpenEXR: truncated file");
        return fail(std::string("OpenEXR: ") + e.what());
    }
}

}  // namespace qm::image
