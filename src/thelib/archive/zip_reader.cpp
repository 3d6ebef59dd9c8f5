/*
 * Finds the end record of a ZIP archive from the back of the file, locates the central directory
 * from it and walks that directory header by header. Opening walks it once in full to check the
 * headers and to look for overlapping data, then leaves the cursor at the first header for next().
 * open_entry() takes an entry to its local header and joins a file source, the decoder of its
 * method and a reader that checks size and CRC-32. All reads are made at explicit offsets, so the
 * position of the descriptor plays no part.
 */
#include "thelib/archive/zip_reader.hpp"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "thelib/base/byte_order.hpp"
#include "thelib/base/debug_text.hpp"

namespace qm::zip {

namespace {

using ZipStatus = Result<void, ZipError>;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// The record sizes here cover the fixed part only; names, extra fields and comments follow it.
constexpr size_t kEndBytes = 22;
constexpr size_t kMaxCommentBytes = 0xffff;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kReadBufferBytes = size_t(64) << 10;

constexpr uint16_t kFlagEncrypted = 1u << 0;
constexpr uint16_t kFlagLzmaEndMarker = 1u << 1;
constexpr uint16_t kFlagUtf8 = 1u << 11;

using decompress::Arena;
using decompress::ByteSource;
using MadeDecoder = Result<std::unique_ptr<decompress::Decoder>>;

// The compression methods read here, by their number in the archive, each
// with the way its decoder is set up for an entry.
struct Method {
    uint16_t id;
    MadeDecoder (*make)(ByteSource& source, Arena& arena, const ZipEntry& entry);
};

// The lambdas give factories with different parameters one signature; LZMA alone needs the size
// and a flag of the entry. The first one names its return type because make_stored() cannot fail
// and returns a bare pointer. find_method() returns pointers into this table, which stay valid for
// the whole run.
constexpr Method kMethods[] = {
    {0, [](ByteSource& s, Arena&, const ZipEntry&) -> MadeDecoder { return decompress::make_stored(s); }},
    {8, [](ByteSource& s, Arena& a, const ZipEntry&) { return decompress::make_deflate(s, a); }},
    {9, [](ByteSource& s, Arena& a, const ZipEntry&) { return decompress::make_deflate64(s, a); }},
    {12, [](ByteSource& s, Arena& a, const ZipEntry&) { return decompress::make_bzip2(s, a); }},
    {14, [](ByteSource& s, Arena& a, const ZipEntry& e) {
         return decompress::make_lzma(s, a, e.size, e.flags & kFlagLzmaEndMarker);
     }},
    {93, [](ByteSource& s, Arena& a, const ZipEntry&) { return decompress::make_zstd(s, a); }},
};

// The method of an entry, or none when it is not read here.
const Method* find_method(uint16_t id) {
    for (const Method& m : kMethods) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

ZipError invalid(std::string reason) { return ZipError{ZipError::Kind::InvalidArchive, std::move(reason)}; }
ZipError unsupported(std::string reason) { return ZipError{ZipError::Kind::UnsupportedArchive, std::move(reason)}; }
// The reason stays empty, since text() and debug() describe an i/o error from its errno.
ZipError io(int err) { return ZipError{ZipError::Kind::Io, "", err}; }

// Reads exactly `n` bytes at `offset`; the file ending first is `short_read`.
ZipStatus read_at(int fd, void* buf, size_t n, uint64_t offset, const char* short_read) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        // pread may return fewer bytes than asked, so the pointer, count and offset all move on by
        // what arrived. A signal before any data is no error and the read is repeated.
        ssize_t got = ::pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return io(errno);
        if (got == 0) return invalid(short_read);
        p += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return {};
}

// One entry's compressed bytes, read from the archive through a fixed buffer.
class ArchiveSource final : public decompress::ByteSource {
public:
    ArchiveSource(int fd, uint64_t offset, uint64_t length)
        : fd_(fd), offset_(offset), left_(length), buffer_(new uint8_t[kReadBufferBytes]) {}

    // The returned bytes live in buffer_ and are overwritten by the next call, so a decoder has to
    // use up one piece before it asks for another.
    Result<std::span<const uint8_t>> next() override {
        if (left_ == 0) return std::span<const uint8_t>();
        size_t want = size_t(std::min<uint64_t>(left_, kReadBufferBytes));
        ssize_t got;
        do got = ::pread(fd_, buffer_.get(), want, off_t(offset_));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            // The decoder passes on only a message, so the errno is kept here for Entry to tell a
            // failed read from damaged data.
            io_errno_ = errno;
            return fail(os_error_text(errno));
        }
        // The file ended before the declared length. This looks like the normal end to the
        // decoder, which reports a truncated stream, or else the size check in Entry::read()
        // catches it.
        if (got == 0) return std::span<const uint8_t>();
        offset_ += uint64_t(got);
        left_ -= uint64_t(got);
        return std::span<const uint8_t>(buffer_.get(), size_t(got));
    }
    int io_errno() const { return io_errno_; }

private:
    int fd_;
    uint64_t offset_;
    uint64_t left_;
    std::unique_ptr<uint8_t[]> buffer_;
    int io_errno_ = 0;
};

// The decoder holds a reference to source_, so an Entry must not be moved after start(). source_
// is declared before decoder_ and is therefore destroyed after it. start() must have succeeded
// before the first read().
class Entry final : public EntryReader {
public:
    Entry(int fd, uint64_t data_start, const ZipEntry& entry, decompress::Arena& arena)
        : source_(fd, data_start, entry.compressed_size), arena_(arena), size_(entry.size), crc_expected_(entry.crc32) {}

    ZipStatus start(const Method& method, const ZipEntry& entry) {
        MadeDecoder made = method.make(source_, arena_, entry);
        if (!made.ok()) return decoder_error(made.error());
        decoder_ = std::move(made).value();
        return {};
    }

    Result<size_t, ZipError> read(std::span<uint8_t> out) override {
        if (finished_ || out.empty()) return size_t(0);
        // One byte more than is left, so content past the declared size shows.
        uint64_t left = size_ - produced_;
        // With 10 bytes left and room for 64, the decoder is asked for 11; getting 11 proves the
        // content too long. With nothing left it is still asked for one byte, which is how the end
        // is reached. The sum cannot exceed the old size of `out`, because left is smaller.
        if (left < out.size()) out = out.first(size_t(left) + 1);
        Result<size_t> got = decoder_->read(out);
        if (!got.ok()) return decoder_error(got.error());
        size_t n = *got;
        if (n > left) return invalid(kLargerThanDeclared);
        // Size and checksum are compared only when the decoder reports its end. A caller that
        // stops before it gets 0 has not had the content verified.
        if (n == 0) {
            if (produced_ != size_) return invalid(kSmallerThanDeclared);
            if (crc_ != crc_expected_) return invalid(kBadChecksum);
            finished_ = true;
            return size_t(0);
        }
        // The CRC is carried from call to call, starting from 0, the initial value libdeflate
        // expects.
        crc_ = uint32_t(libdeflate_crc32(crc_, out.data(), n));
        produced_ += n;
        return n;
    }

private:
    ZipError decoder_error(const std::string& message) const {
        // A failed read also surfaces as a decoder error, so the errno of the source is looked at
        // first and the message is used only without one.
        return source_.io_errno() ? io(source_.io_errno()) : invalid(message);
    }

    ArchiveSource source_;
    decompress::Arena& arena_;
    std::unique_ptr<decompress::Decoder> decoder_;
    uint64_t size_;
    uint32_t crc_expected_;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool finished_ = false;
};

// Code page 437 above 0x7f; the lower half is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

// Io leaves the switch and gets its text from os_errno.
std::string ZipError::text() const {
    switch (kind) {
        case Kind::InvalidArchive: return "invalid Zip archive: " + reason;
        case Kind::UnsupportedArchive: return "unsupported Zip archive: " + reason;
        case Kind::Io: break;
    }
    return "i/o error: " + os_error_text(os_errno);
}

std::string ZipError::debug() const {
    switch (kind) {
        case Kind::InvalidArchive: return "InvalidArchive(" + debug_quote(reason) + ")";
        case Kind::UnsupportedArchive: return "UnsupportedArchive(" + debug_quote(reason) + ")";
        case Kind::Io: break;
    }
    return "Io(" + os_error_debug(os_errno) + ")";
}

std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // Every code in the table is below 0x10000, so two or three bytes are enough. 0x80 maps to
        // U+00C7 and becomes C3 87; 0xB0 maps to U+2591 and becomes E2 96 91.
        char16_t u = kCp437High[c - 0x80];
        if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
        }
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

Result<ZipReader, ZipError> ZipReader::open(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return io(errno);
    uint64_t size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    if (!S_ISREG(st.st_mode)) {
        // Not a regular file: the read itself tells what is wrong (a folder).
        uint8_t probe;
        // If the probe succeeds, the size is still 0 and the next test reports a missing directory
        // end.
        if (::pread(fd, &probe, 1, 0) < 0) return io(errno);
    }
    if (size < kEndBytes) return invalid(kNoDirectoryEnd);

    // The end record is in the last 22 + 65535 bytes (its comment may fill the rest).
    size_t tail_len = size_t(std::min<uint64_t>(size, kEndBytes + kMaxCommentBytes));
    uint64_t tail_at = size - tail_len;
    std::vector<uint8_t> tail(tail_len);
    QM_CHECK(read_at(fd, tail.data(), tail_len, tail_at, kNoDirectoryEnd));
    std::optional<size_t> end_at;
    // Searches backwards so that the last matching record wins. In a file of 100 bytes the first
    // position tried is 78, the last one where 22 bytes fit. The comment length must fit as well,
    // which rules out many chance matches of the signature; bytes after the comment are tolerated.
    for (size_t i = tail_len - kEndBytes + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndSignature && i + kEndBytes + le16(&tail[i + 20]) <= tail_len) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return invalid(kNoDirectoryEnd);
    const uint8_t* end = &tail[*end_at];
    // Position in the file, whereas end_at counts from the start of the tail.
    uint64_t end_pos = tail_at + *end_at;

    ZipReader r;
    r.fd_ = fd;
    r.file_size_ = size;
    uint32_t disk = le16(end + 4), dir_disk = le16(end + 6);
    r.entries_ = le16(end + 10);
    uint64_t dir_size = le32(end + 12);
    uint64_t dir_offset = le32(end + 16);
    // The directory is taken to end where the end record begins, or at the ZIP64 record if there
    // is one.
    uint64_t dir_end = end_pos;

    uint8_t locator[kZip64LocatorBytes];
    // The locator sits directly before the end record. Its absence is normal, so a failed read or
    // another signature just leaves the values of the plain end record in place.
    if (end_pos >= kZip64LocatorBytes &&
        read_at(fd, locator, sizeof locator, end_pos - kZip64LocatorBytes, kNoDirectoryEnd).ok() &&
        le32(locator) == kZip64LocatorSignature) {
        uint64_t record_pos = le64(locator + 8);
        uint8_t record[kZip64EndBytes];
        // A program put before the archive moves the record from where the locator says.
        if (end_pos < kZip64LocatorBytes + kZip64EndBytes) return invalid("Invalid ZIP64 end of central directory record");
        uint64_t expected_pos = end_pos - kZip64LocatorBytes - kZip64EndBytes;
        // The position in the locator is tried first. If it lies too far back in the file, cannot
        // be read or shows no signature, the record is looked for directly before the locator,
        // where it is when it has its minimum length of 56 bytes.
        if (record_pos > expected_pos ||
            !read_at(fd, record, sizeof record, record_pos, kNoDirectoryEnd).ok() ||
            le32(record) != kZip64EndSignature) {
            record_pos = expected_pos;
            QM_CHECK(read_at(fd, record, sizeof record, record_pos, kNoDirectoryEnd));
            if (le32(record) != kZip64EndSignature) return invalid("Invalid ZIP64 end of central directory record");
        }
        disk = le32(record + 16);
        dir_disk = le32(record + 20);
        r.entries_ = le64(record + 32);
        dir_size = le64(record + 40);
        dir_offset = le64(record + 48);
        dir_end = record_pos;
    }
    if (disk != 0 || dir_disk != 0) return unsupported("Support for multi-disk files is not implemented");
    // The first test keeps dir_end - dir_size from wrapping, and comparing by subtraction avoids a
    // sum of two values from the file that could overflow.
    if (dir_size > dir_end || dir_offset > dir_end - dir_size)
        return invalid("Invalid central directory size or offset");
    // The shift is the number of bytes put before the archive. If the directory ends at 1500, has
    // 200 bytes and claims offset 1000, the shift is 300 and it really starts at 1300. The local
    // header offsets are moved by the same amount.
    r.shift_ = dir_end - dir_size - dir_offset;
    r.dir_start_ = dir_offset + r.shift_;
    r.dir_end_ = dir_end;

    // Every header is checked now, so a damaged directory stops the
    // unpacking before anything is written; so do entries whose data overlap.
    std::vector<Extent> extents;
    uint64_t pos = r.dir_start_, index = 0;
    for (;;) {
        // read_header() moves pos on, so the place of this header is kept for naming the entry in
        // an overlap error.
        uint64_t header_pos = pos;
        QM_TRY(std::optional<ZipEntry> entry, r.read_header(pos, index));
        if (!entry) break;
        // An entry that opening refuses is never decoded, and ends the unpacking.
        if ((entry->flags & kFlagEncrypted) || !find_method(entry->method)) continue;
        Result<uint64_t, ZipError> data = r.data_start(*entry);
        // An extent runs from the local header to the end of the compressed data. A failure of
        // data_start() does not stop the opening here; open_entry() calls it again and returns the
        // error.
        if (data.ok()) extents.push_back({entry->local_header_offset, data.value() + entry->compressed_size, header_pos});
    }
    QM_CHECK(r.check_no_overlap(extents));
    // The walk above used its own position and count, so next() begins with the first header.
    r.cursor_ = r.dir_start_;
    return r;
}

// Sorts the caller's vector by start and sweeps it once. Extents that only touch are allowed: 0 to
// 100 and 100 to 180 pass, 0 to 100 and 90 to 180 do not. Equal starts are ordered by header
// position, which keeps the result the same from run to run.
ZipStatus ZipReader::check_no_overlap(std::vector<Extent>& extents) const {
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) {
        return a.start != b.start ? a.start < b.start : a.header_pos < b.header_pos;
    });
    const Extent* furthest = nullptr;  // of those before, the one that ends last
    for (const Extent& e : extents) {
        if (furthest && e.start < furthest->end) {
            // An extent holds positions only, so the name is read again from its header. The index
            // starts at 0 to stay below the entry count, and a header that cannot be read gives
            // "?".
            auto name = [this](uint64_t pos) {
                uint64_t index = 0;
                Result<std::optional<ZipEntry>, ZipError> header = read_header(pos, index);
                return header.ok() && header.value() ? debug_quote(header.value()->name) : std::string("?");
            };
            // The two are named in directory order, whichever has its data first.
            uint64_t first = std::min(e.header_pos, furthest->header_pos), second = std::max(e.header_pos, furthest->header_pos);
            return invalid("Entries overlap: " + name(first) + " and " + name(second));
        }
        if (!furthest || e.end > furthest->end) furthest = &e;
    }
    return {};
}

Result<uint64_t, ZipError> ZipReader::data_start(const ZipEntry& entry) const {
    uint8_t h[kLocalBytes];
    QM_CHECK(read_at(fd_, h, sizeof h, entry.local_header_offset, kBadLocalHeader));
    if (le32(h) != kLocalSignature) return invalid(kBadLocalHeader);
    // The name and extra lengths come from the local header, as they may differ from those in the
    // central directory. A header at 0 with a name of 8 and an extra field of 20 bytes puts the
    // data at 58.
    uint64_t start = entry.local_header_offset + kLocalBytes + le16(h + 26) + le16(h + 28);
    if (start > file_size_ || entry.compressed_size > file_size_ - start)
        return invalid("Entry data runs past the end of the archive");
    return start;
}

Result<std::optional<ZipEntry>, ZipError> ZipReader::next() { return read_header(cursor_, index_); }

// pos and index change only after the whole header has passed, so a failed call leaves them on the
// same header. The caller owns both, which lets open() and the overlap check read headers without
// moving the cursor of next().
Result<std::optional<ZipEntry>, ZipError> ZipReader::read_header(uint64_t& pos, uint64_t& index) const {
    // The entry count ends the walk, not the end of the directory.
    if (index >= entries_) return std::optional<ZipEntry>();
    constexpr const char* kBadHeader = "Invalid Central Directory header";
    uint8_t h[kCentralBytes];
    // pos never passes dir_end_, because the next test makes the whole header fit before pos moves
    // on, so this subtraction cannot wrap.
    if (dir_end_ - pos < kCentralBytes) return invalid(kBadHeader);
    QM_CHECK(read_directory(h, sizeof h, pos, kBadHeader));
    if (le32(h) != kCentralSignature) return invalid(kBadHeader);
    size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
    if (dir_end_ - pos - kCentralBytes < name_len + extra_len + comment_len) return invalid(kBadHeader);
    // Name and extra field are read together. raw_name and the ZIP64 search below point into this
    // string, so it must outlive both.
    std::string var(name_len + extra_len, '\0');
    QM_CHECK(read_directory(var.data(), var.size(), pos + kCentralBytes, kBadHeader));

    ZipEntry e;
    e.flags = le16(h + 8);
    e.method = le16(h + 10);
    e.crc32 = le32(h + 16);
    e.compressed_size = le32(h + 20);
    e.size = le32(h + 24);
    e.local_header_offset = le32(h + 42);
    std::string_view raw_name(var.data(), name_len);
    // Without the UTF-8 flag the name is taken as code page 437.
    e.name = (e.flags & kFlagUtf8) ? utf8_lossy(raw_name) : cp437_to_utf8(raw_name);

    // ZIP64: each field that reads 0xffffffff is in the extended information
    // field, in the order size, compressed size, local header offset.
    bool wide_size = e.size == 0xffffffffu, wide_compressed = e.compressed_size == 0xffffffffu,
         wide_offset = e.local_header_offset == 0xffffffffu;
    if (wide_size || wide_compressed || wide_offset) {
        const auto* x = reinterpret_cast<const uint8_t*>(var.data() + name_len);
        size_t at = 0;
        bool found = false;
        // `at` stays within extra_len, since a field that claims more than is left ends the
        // search. That keeps the subtraction from wrapping.
        while (extra_len - at >= 4) {
            uint16_t id = le16(x + at), len = le16(x + at + 2);
            if (len > extra_len - at - 4) break;
            if (id == 0x0001) {
                const uint8_t* f = x + at + 4;
                // Only the fields that are wide are present. With a wide size and a wide offset 16
                // bytes are needed, and the offset is read from byte 8, because f moves on only
                // past values that were taken.
                size_t need = 8 * (size_t(wide_size) + wide_compressed + wide_offset);
                if (len < need) return invalid("Invalid ZIP64 extra field");
                if (wide_size) e.size = le64(f), f += 8;
                if (wide_compressed) e.compressed_size = le64(f), f += 8;
                if (wide_offset) e.local_header_offset = le64(f);
                found = true;
                break;
            }
            at += 4 + size_t(len);
        }
        if (!found) return invalid("Missing ZIP64 extra field");
    }
    // Tested before the shift is added, so the sum stays at or below dir_end_ and cannot overflow.
    if (e.local_header_offset > dir_end_ - shift_) return invalid("Invalid local header offset");
    e.local_header_offset += shift_;
    pos += kCentralBytes + name_len + extra_len + comment_len;
    ++index;
    return std::optional<ZipEntry>(std::move(e));
}

// Serves small reads from a window of the directory, so that a walk does not need two system calls
// per header. The method is const but refills the window, so header reads on one reader must not
// run at the same time.
ZipStatus ZipReader::read_directory(void* buf, size_t n, uint64_t offset, const char* short_read) const {
    if (offset < window_at_ || offset - window_at_ + n > window_.size()) {
        // Name and extra field together can reach 131070 bytes, more than the window may hold.
        // Such a read goes straight to the file and leaves the window as it was.
        if (n > kReadBufferBytes) return read_at(fd_, buf, n, offset, short_read);
        // The window stops at the end of the directory but always covers the n bytes asked for.
        window_.resize(size_t(std::min<uint64_t>(kReadBufferBytes, std::max<uint64_t>(dir_end_ - offset, n))));
        window_at_ = offset;
        ZipStatus read = read_at(fd_, window_.data(), window_.size(), offset, short_read);
        if (!read.ok()) {
            // The window already has its new position and size but not its bytes. Emptying it
            // keeps a later call from taking them as valid.
            window_.clear();
            return read;
        }
    }
    std::memcpy(buf, window_.data() + (offset - window_at_), n);
    return {};
}

// Encryption and the method are checked before the file is touched. The reader is built on the
// heap before start() runs, so the source the decoder refers to keeps its address when the pointer
// is returned. The descriptor and the arena must outlive the reader.
Result<std::unique_ptr<EntryReader>, ZipError> ZipReader::open_entry(const ZipEntry& entry) const {
    if (entry.flags & kFlagEncrypted) return unsupported(kPasswordRequired);
    const Method* method = find_method(entry.method);
    if (!method) return unsupported(kMethodNotSupported);
    QM_TRY(uint64_t start, data_start(entry));
    auto reader = std::make_unique<Entry>(fd_, start, entry, *arena_);
    QM_CHECK(reader->start(*method, entry));
    return std::unique_ptr<EntryReader>(std::move(reader));
}

}  // namespace qm::zip
