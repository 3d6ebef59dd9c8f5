// bzip2 through libbz2; streams written one after another are read in turn.
// libbz2 takes its state (the 3.6 MB block array above all) from the arena.
#include <bzlib.h>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

class Bzip2 final : public Decoder {
public:
    Bzip2(ByteSource& source, Arena& arena) : source_(source), arena_(arena) {}
    ~Bzip2() override {
        if (ready_) BZ2_bzDecompressEnd(&bz_);
    }

    Status init() {
        if (ready_) BZ2_bzDecompressEnd(&bz_);
        ready_ = false;
        char* next_in = bz_.next_in;
        unsigned avail_in = bz_.avail_in;
        bz_ = bz_stream{};
        bz_.bzalloc = [](void* arena, int items, int size) {
            return static_cast<Arena*>(arena)->allocate(size_t(items) * size_t(size));
        };
        bz_.bzfree = [](void* arena, void* block) { static_cast<Arena*>(arena)->release(block); };
        bz_.opaque = &arena_;
        if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) return fail("Failed to set up the bzip2 decoder");
        bz_.next_in = next_in;
        bz_.avail_in = avail_in;
        ready_ = true;
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        if (done_) return size_t(0);
        bz_.next_out = reinterpret_cast<char*>(out.data());
        bz_.avail_out = unsigned(out.size());
        while (bz_.avail_out == out.size()) {
            if (bz_.avail_in == 0) {
                QM_TRY(bool more, refill());
                if (!more) return fail(kTruncatedStream);
            }
            int rc = BZ2_bzDecompress(&bz_);
            if (rc == BZ_STREAM_END) {
                // Another stream may follow the one that ended.
                if (bz_.avail_in == 0) {
                    QM_TRY(bool more, refill());
                    if (!more) {
                        done_ = true;
                        break;
                    }
                }
                QM_CHECK(init());
                continue;
            }
            if (rc != BZ_OK) return fail("Invalid bzip2 data");
        }
        return out.size() - bz_.avail_out;
    }

private:
    Result<bool> refill() {
        QM_TRY(std::span<const uint8_t> piece, source_.next());
        bz_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(piece.data()));
        bz_.avail_in = unsigned(piece.size());
        return !piece.empty();
    }

    ByteSource& source_;
    Arena& arena_;
    bz_stream bz_{};
    bool ready_ = false;
    bool done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2(ByteSource& source, Arena& arena) {
    auto d = std::make_unique<Bzip2>(source, arena);
    QM_CHECK(d->init());
    return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace qm::decompress
