// Zstandard through libzstd; frames written one after another are read in turn.
// The decoder's context and window come from the arena.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_createDStream_advanced
#include <zstd.h>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

class Zstd final : public Decoder {
public:
    Zstd(ByteSource& source, Arena& arena) : source_(source), arena_(arena) {}
    // ds_ is null when init() has not created a stream, and libzstd accepts that.
    ~Zstd() override { ZSTD_freeDStream(ds_); }

    Status init() {
        ZSTD_customMem memory{[](void* arena, size_t size) { return static_cast<Arena*>(arena)->allocate(size); },
                              [](void* arena, void* block) { static_cast<Arena*>(arena)->release(block); }, &arena_};
        ds_ = ZSTD_createDStream_advanced(memory);
        // Finds the largest power of two that fits the limit, because libzstd takes the window
        // limit as a logarithm. A limit of 256 MiB gives 28. Frames that need a larger window are
        // then refused by the decoder.
        int window_log = 0;
        while ((uint64_t(1) << (window_log + 1)) <= kMaxWindowBytes) ++window_log;
        if (!ds_ || ZSTD_isError(ZSTD_DCtx_setParameter(ds_, ZSTD_d_windowLogMax, window_log)))
            return fail("Failed to set up the zstd decoder");
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        // An empty frame or a frame header gives no output, so the loop goes on until a byte
        // appears or the source ends.
        while (o.pos == 0) {
            if (in_.pos == in_.size) {
                QM_TRY(std::span<const uint8_t> piece, source_.next());
                if (piece.empty()) {
                    // The source may end only between frames. frame_done_ starts as false, so a
                    // source without any bytes counts as truncated.
                    if (frame_done_) return size_t(0);
                    return fail(kTruncatedStream);
                }
                in_ = ZSTD_inBuffer{piece.data(), piece.size(), 0};
            }
            size_t rc = ZSTD_decompressStream(ds_, &o, &in_);
            if (ZSTD_isError(rc)) return fail(std::string("Invalid zstd data: ") + ZSTD_getErrorName(rc));
            // libzstd returns 0 once a frame is decoded and flushed completely. The first bytes of
            // a following frame make it nonzero again.
            frame_done_ = rc == 0;
        }
        return o.pos;
    }

private:
    ByteSource& source_;
    Arena& arena_;
    ZSTD_DStream* ds_ = nullptr;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    bool frame_done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd(ByteSource& source, Arena& arena) {
    auto d = std::make_unique<Zstd>(source, arena);
    QM_CHECK(d->init());
    return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace qm::decompress
