// Deflate through zlib's raw inflater, its state and window from the arena.
#include <zlib.h>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

// Inflates straight into the caller's span, asking the source for another piece only once zlib has
// used up the last. init() must succeed before read(), and the source and arena must outlive the
// object.
class Deflate final : public Decoder {
public:
    Deflate(ByteSource& source, Arena& arena) : source_(source) {
        z_.zalloc = [](void* arena, uInt items, uInt size) {
            return static_cast<Arena*>(arena)->allocate(size_t(items) * size_t(size));
        };
        z_.zfree = [](void* arena, void* block) { static_cast<Arena*>(arena)->release(block); };
        z_.opaque = &arena;
    }
    ~Deflate() override {
        if (ready_) inflateEnd(&z_);
    }

    Status init() {
        // Negative window bits select raw deflate, with no zlib header or checksum.
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return fail("Failed to set up the deflate decoder");
        ready_ = true;
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        if (done_) return size_t(0);
        z_.next_out = out.data();
        z_.avail_out = unsigned(out.size());
        // Loops until some output exists, since 0 means the end: if 30 bytes land in a 100-byte
        // span, avail_out is 70 and 30 is returned.
        while (z_.avail_out == out.size()) {
            if (z_.avail_in == 0) {
                QM_TRY(std::span<const uint8_t> piece, source_.next());
                if (piece.empty()) return fail(kTruncatedStream);
                // zlib keeps this pointer between reads, so the piece must stay valid until its
                // input is used up.
                z_.next_in = const_cast<uint8_t*>(piece.data());
                z_.avail_in = unsigned(piece.size());
            }
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                done_ = true;
                break;
            }
            // Z_BUF_ERROR only means no progress was possible, so the loop goes on.
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return fail(std::string("Invalid deflate data: ") + (z_.msg ? z_.msg : "stream error"));
        }
        return out.size() - z_.avail_out;
    }

private:
    ByteSource& source_;
    z_stream z_{};
    bool ready_ = false;
    bool done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate(ByteSource& source, Arena& arena) {
    auto d = std::make_unique<Deflate>(source, arena);
    QM_CHECK(d->init());
    return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace qm::decompress
