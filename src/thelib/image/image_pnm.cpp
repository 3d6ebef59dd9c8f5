// The PNM family, told apart by the magic: PBM (P1 plain, P4 raw), PGM (P2,
// P5), PPM (P3, P6) and PAM (P7). Samples are scaled from the file's maximum
// value to 8 bits (maximum up to 255) or 16 bits (up to 65535).
#include <cstring>
#include <string>

#include "thelib/image/image_decoders.hpp"

namespace qm::image {

namespace {

// A cursor over the file, shared by header parsing and the plain sample loop. `skip` does not
// check bounds, so `at_end` and `rest` also accept a position past the end.
class Reader {
public:
    explicit Reader(Bytes bytes) : b_(bytes) {}

    bool at_end() const { return pos_ >= b_.size(); }
    size_t pos() const { return pos_; }
    void skip(size_t n) { pos_ += n; }

    // Blanks and "#" comments up to the line end, as the P1-P6 headers allow.
    void skip_blanks() {
        while (pos_ < b_.size()) {
            uint8_t c = b_[pos_];
            if (c == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Skips leading blanks and comments, then stops on the first character that is not a digit and
    // leaves it unread. The limit is tested after each digit, so the 64-bit value cannot overflow
    // however long the digit run is.
    Result<uint32_t> number() {
        skip_blanks();
        if (at_end()) return fail("PNM: truncated file: the header ends early");
        if (b_[pos_] < '0' || b_[pos_] > '9') return fail("PNM: expected a number in the header");
        uint64_t v = 0;
        while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
            v = v * 10 + (b_[pos_++] - '0');
            if (v > UINT32_MAX) return fail("PNM: number too large");
        }
        return uint32_t(v);
    }

    // One line of a PAM header, without its line end.
    std::string line() {
        size_t start = pos_;
        while (pos_ < b_.size() && b_[pos_] != '\n') ++pos_;
        std::string text(reinterpret_cast<const char*>(b_.data() + start), pos_ - start);
        // Steps over the newline if there is one; a last line without it simply ends with the
        // file.
        if (pos_ < b_.size()) ++pos_;
        // Accepts headers with CR LF line ends.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }

    Bytes rest() const { return b_.subspan(std::min(pos_, b_.size())); }

private:
    Bytes b_;
    size_t pos_ = 0;
};

// `depth` is the number of channels per pixel and `maxval` the sample value that stands for full
// intensity.
struct Header {
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    bool bits = false;  // P1/P4: one bit per sample, 1 is black
    bool plain = false;
};

// Takes the fields in any order, a repeated one replacing the earlier value. The first line read
// is normally the empty rest of the "P7" line, which is skipped as blank. Reading ENDHDR consumes
// its newline too, leaving the cursor on the first sample byte.
Result<Header> pam_header(Reader& r) {
    Header h;
    bool have[4] = {};
    std::string tupltype;
    for (;;) {
        if (r.at_end()) return fail("PNM: truncated file: the PAM header has no ENDHDR");
        std::string line = r.line();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        size_t blank = line.find_first_of(" \t");
        std::string key = line.substr(0, blank);
        std::string value = blank == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", blank));
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            tupltype = value;
            continue;
        }
        uint32_t* field = key == "WIDTH" ? &h.width : key == "HEIGHT" ? &h.height : key == "DEPTH" ? &h.depth
                        : key == "MAXVAL" ? &h.maxval : nullptr;
        if (!field) return fail("PNM: unknown PAM header line " + key);
        // Nine digits at most, so the largest value, 999999999, fits 32 bits and stoul cannot
        // throw.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 9) {
            return fail("PNM: invalid PAM " + key);
        }
        *field = uint32_t(std::stoul(value));
        // Records that the field was present, since a value of 0 would look the same as a missing
        // line. Zero sizes and maxima are rejected later, in decode_pnm.
        have[field == &h.width ? 0 : field == &h.height ? 1 : field == &h.depth ? 2 : 3] = true;
    }
    if (!have[0] || !have[1] || !have[2] || !have[3]) return fail("PNM: incomplete PAM header");
    // The depth minus one indexes the four-entry layout tables in decode_pnm, so this range must
    // hold.
    if (h.depth < 1 || h.depth > 4) return fail("PNM: unsupported PAM depth " + std::to_string(h.depth));
    return h;
}

Result<Header> header(Reader& r, char kind) {
    if (kind == '7') return pam_header(r);
    Header h;
    h.plain = kind >= '1' && kind <= '3';
    h.bits = kind == '1' || kind == '4';
    h.depth = (kind == '3' || kind == '6') ? 3 : 1;
    QM_TRY(h.width, r.number());
    QM_TRY(h.height, r.number());
    if (h.bits) {
        // P1 and P4 headers carry no maximum value; with 1 here, the range check in `put` works
        // for them as well.
        h.maxval = 1;
    } else {
        QM_TRY(h.maxval, r.number());
    }
    // Exactly one blank ends a raw header; plain data is read as numbers.
    if (r.at_end()) return fail("PNM: truncated file: the header ends early");
    // Skipping further blanks would eat raw samples whose value happens to be 0x20 or 0x0A.
    r.skip(1);
    return h;
}

}  // namespace

// Parses the header, settles the layout, and checks the size before anything is allocated. The
// samples then take one of three paths, plain text, packed bits or whole bytes, and all of them
// store through `put`.
Result<Image> decode_pnm(Bytes file) {
    if (file.size() < 3 || file[0] != 'P' || file[1] < '1' || file[1] > '7') return fail("PNM: not a PNM file");
    const char kind = char(file[1]);
    Reader r(file);
    r.skip(2);
    QM_TRY(Header h, header(r, kind));
    if (h.width == 0 || h.height == 0) return fail("PNM: invalid image size");
    if (h.maxval == 0 || h.maxval > 65535) return fail("PNM: invalid maximum value");
    const bool wide = h.maxval > 255;
    static constexpr Layout k8[] = {Layout::Grey8, Layout::GreyAlpha8, Layout::Rgb8, Layout::Rgba8};
    static constexpr Layout k16[] = {Layout::Grey16, Layout::GreyAlpha16, Layout::Rgb16, Layout::Rgba16};
    const Layout layout = (wide ? k16 : k8)[h.depth - 1];
    QM_CHECK(check_decoded_size(h.width, h.height, bytes_per_pixel(layout)));
    const size_t samples = size_t(h.width) * h.height * h.depth;
    // Raw samples: one bit each in rows of whole bytes (P4), else one or two bytes.
    const size_t bit_row = (size_t(h.width) + 7) / 8;
    const size_t sample_bytes = h.maxval > 255 ? 2 : 1;
    Bytes data = r.rest();
    // Dividing the available bytes avoids a product that could overflow. A P4 image 10 wide and 3
    // high has 2-byte rows; 5 bytes give 5 / 2 = 2 rows, fewer than 3, so it is refused. The row
    // size is at least 1 because the width is not zero. Plain data has no fixed length and is
    // checked sample by sample instead.
    if (!h.plain && (h.bits ? data.size() / bit_row < h.height : data.size() / sample_bytes < samples)) {
        return fail("PNM: truncated file: the pixel data ends early");
    }
    QM_TRY(Image image, Image::allocate(h.width, h.height, layout));
    const uint32_t target = wide ? 65535 : 255;
    // Stores sample `i`, counted across channels and rows, after checking it against the maximum.
    auto put = [&](size_t i, uint32_t v) -> Status {
        if (v > h.maxval) return fail("PNM: sample above the maximum value");
        // Bits are inverted, as 1 is black. Other values are rounded to nearest by adding half the
        // divisor: 50 of 100 gives (50 * 255 + 50) / 100 = 128. A sample at the maximum lands
        // exactly on 255 or 65535.
        uint32_t scaled = h.bits ? (v ? 0 : 255) : uint32_t((uint64_t(v) * target + h.maxval / 2) / h.maxval);
        if (wide) {
            uint16_t s = uint16_t(scaled);
            std::memcpy(&image.pixels[i * 2], &s, 2);
        } else {
            image.pixels[i] = uint8_t(scaled);
        }
        return {};
    };
    if (h.plain) {
        for (size_t i = 0; i < samples; ++i) {
            uint32_t v = 0;
            if (h.bits) {  // P1 digits need no blanks between them
                r.skip_blanks();
                if (r.at_end()) return fail("PNM: truncated file: the pixel data ends early");
                // The reader was built over the whole file, so its position indexes `file`
                // directly.
                uint8_t c = file[r.pos()];
                if (c != '0' && c != '1') return fail("PNM: invalid PBM sample");
                // One digit is one sample: "101" is three pixels, where `number` would read it as
                // a hundred and one.
                v = c - '0';
                r.skip(1);
            } else {
                auto n = r.number();
                if (!n) return fail("PNM: truncated file: the pixel data ends early");
                v = *n;
            }
            QM_CHECK(put(i, v));
        }
        return image;
    }
    if (h.bits) {  // P4
        for (uint32_t y = 0; y < h.height; ++y) {
            for (uint32_t x = 0; x < h.width; ++x) {
                // The leftmost pixel is the top bit: x = 10 reads byte 1 of the row, shifted right
                // by 5. Each row starts on a new byte, so padding bits at the end of a row are
                // never read.
                QM_CHECK(put(size_t(y) * h.width + x, (data[y * bit_row + x / 8] >> (7 - x % 8)) & 1));
            }
        }
        return image;
    }
    for (size_t i = 0; i < samples; ++i) {
        // Two-byte samples are big-endian in the file and become native numbers here. Channels are
        // interleaved in the file as in the image, so one index serves both.
        QM_CHECK(put(i, sample_bytes == 2 ? be16(&data[i * 2]) : data[i]));
    }
    return image;
}

}  // namespace qm::image
