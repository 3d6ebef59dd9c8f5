// thelib/archive: the ZIP reader, its decoders and their memory, unpacking into a
// folder. May include thelib/base, thelib/process and thelib/fs.
//
// A ZIP archive reader after the published ZIP application note: the end of
// central directory record (ZIP64 too), central directory headers walked in
// order, local headers, names (UTF-8 when flagged, else code page 437), and
// entry content streamed through the decoders with its size and CRC-32 checked.
//
// Limits: the directory is walked, never held; an entry is read through one
// 64 KiB buffer and its method's decoder. Sizes and offsets in the archive are
// checked against the file before use and never size an allocation; content
// beyond an entry's declared size is an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "thelib/archive/decompress.hpp"
#include "thelib/base/result.hpp"

namespace qm::zip {

// A reader failure: its kind, and a reason (or the errno of an I/O failure).
// The reader answers Result<T, ZipError>, so its caller picks the form.
struct ZipError {
    enum class Kind { InvalidArchive, UnsupportedArchive, Io };
    Kind kind;
    std::string reason;
    int os_errno = 0;

    // "invalid Zip archive: <reason>", "unsupported Zip archive: <reason>",
    // "i/o error: <system text> (os error N)".
    std::string text() const;
    // InvalidArchive("<reason>"), UnsupportedArchive("<reason>"), Io(Os { .. }).
    std::string debug() const;
};

inline constexpr const char* kNoDirectoryEnd = "Could not find central directory end";
inline constexpr const char* kPasswordRequired = "Password required to decrypt file";
inline constexpr const char* kMethodNotSupported = "Compression method not supported";
inline constexpr const char* kBadLocalHeader = "Invalid local file header";
inline constexpr const char* kBadChecksum = "Invalid checksum";
inline constexpr const char* kLargerThanDeclared = "Entry is larger than its declared size";
inline constexpr const char* kSmallerThanDeclared = "Entry is smaller than its declared size";

struct ZipEntry {
    std::string name;  // decoded, as UTF-8
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_header_offset = 0;

    // A name ending in "/" or "\" marks a folder.
    bool is_dir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// The decompressed content of one entry, read piece by piece.
class EntryReader {
public:
    virtual ~EntryReader() = default;
    // Fills the front of `out`; 0 once the whole entry was read and checked.
    virtual Result<size_t, ZipError> read(std::span<uint8_t> out) = 0;
};

class ZipReader {
public:
    // Finds the end record, checks every central directory header and that no
    // two entries' local headers and data share a byte (the file descriptor is
    // borrowed and read with pread only).
    static Result<ZipReader, ZipError> open(int fd);

    uint64_t entry_count() const { return entries_; }
    // The next entry in the central directory's order; none after the last.
    Result<std::optional<ZipEntry>, ZipError> next();
    // Refuses encrypted entries and unknown methods, checks the local header.
    // The entries of one reader are read one at a time, on one thread (their
    // decoders share the reader's memory), and none outlives the reader.
    Result<std::unique_ptr<EntryReader>, ZipError> open_entry(const ZipEntry& entry) const;

private:
    // Where an entry's local header begins, where its compressed data end,
    // and where its central directory header is.
    struct Extent {
        uint64_t start;
        uint64_t end;
        uint64_t header_pos;
    };

    ZipReader() = default;
    Result<std::optional<ZipEntry>, ZipError> read_header(uint64_t& pos, uint64_t& index) const;
    // Reads directory bytes through a 64 KiB window.
    Result<void, ZipError> read_directory(void* buf, size_t n, uint64_t offset, const char* short_read) const;
    // Checks the local header; answers where the compressed data begin.
    Result<uint64_t, ZipError> data_start(const ZipEntry& entry) const;
    // Refuses two entries that share bytes (an archive that would unpack the
    // same data again and again): sorted by start, each extent must begin
    // where those before it have ended.
    Result<void, ZipError> check_no_overlap(std::vector<Extent>& extents) const;

    int fd_ = -1;
    uint64_t file_size_ = 0;
    uint64_t shift_ = 0;  // bytes before the archive proper (a self-extractor's program)
    uint64_t entries_ = 0;
    uint64_t dir_start_ = 0;
    uint64_t dir_end_ = 0;
    uint64_t cursor_ = 0;
    uint64_t index_ = 0;
    mutable std::vector<uint8_t> window_;  // directory bytes from window_at_
    mutable uint64_t window_at_ = 0;
    // The decoders' working memory, kept from one entry to the next.
    std::unique_ptr<decompress::Arena> arena_ = std::make_unique<decompress::Arena>();
};

// The UTF-8 text of a name stored in code page 437.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace qm::zip
