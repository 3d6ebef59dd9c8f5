// LZMA as ZIP stores it (method 14): two version bytes, a 2-byte length of the
// properties (5), the properties (lc/lp/pb and the dictionary size), then a
// raw LZMA stream, with or without an end marker. liblzma takes its state and
// the dictionary from the arena.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

constexpr size_t kHeaderBytes = 4;
constexpr size_t kPropertyBytes = 5;

// liblzma keeps the address of allocator_ in strm_, and allocator_ keeps that of the arena. The
// object must therefore stay where it was built, and the arena must outlive it.
class Lzma final : public Decoder {
public:
    Lzma(ByteSource& source, Arena& arena) : source_(source) {
        allocator_.alloc = [](void* arena, size_t items, size_t size) {
            // items * size could wrap around and yield a block that is too small, so the product
            // is tested by division first. A size of zero skips the division.
            return size && items > SIZE_MAX / size ? nullptr : static_cast<Arena*>(arena)->allocate(items * size);
        };
        allocator_.free = [](void* arena, void* block) { static_cast<Arena*>(arena)->release(block); };
        allocator_.opaque = &arena;
        strm_.allocator = &allocator_;
    }
    // This also runs when init() failed half way. The blocks go back through allocator_, which is
    // still alive in the destructor body.
    ~Lzma() override { lzma_end(&strm_); }

    Status init(uint64_t size, bool has_end_marker) {
        uint8_t head[kHeaderBytes + kPropertyBytes];
        size_t have = 0;
        while (have < sizeof head) {
            if (piece_.empty()) {
                QM_TRY(piece_, source_.next());
                if (piece_.empty()) return fail(kTruncatedStream);
            }
            // The nine header bytes may be spread over pieces. If the first piece has 6 bytes, all
            // 6 are copied, then 3 come from the next one and the rest of it stays in piece_.
            size_t n = std::min(piece_.size(), sizeof head - have);
            std::memcpy(head + have, piece_.data(), n);
            piece_ = piece_.subspan(n);
            have += n;
        }
        if (head[2] != kPropertyBytes || head[3] != 0) return fail("Invalid LZMA properties");

        lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
        if (lzma_properties_decode(&filter, nullptr, head + kHeaderBytes, kPropertyBytes) != LZMA_OK)
            return fail("Invalid LZMA properties");
        // With a null allocator liblzma takes the options from malloc, so they are copied into the
        // member and given back with free, not to the arena.
        options_ = *static_cast<lzma_options_lzma*>(filter.options);
        free(filter.options);

        // No distance reaches further back than the output is long, so a
        // dictionary larger than the entry is never needed.
        uint64_t dict = std::min<uint64_t>(options_.dict_size, std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN));
        // The limit is tested after the cut: an entry of 1000 bytes that names a 64 MiB dictionary
        // gets 4096 bytes, the liblzma minimum, and passes.
        if (dict > kMaxWindowBytes) return fail("LZMA dictionary is larger than 256 MiB");
        options_.dict_size = uint32_t(dict);
        options_.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // UINT64_MAX tells liblzma that the size is unknown, so the end marker has to finish the
        // stream.
        uint64_t known = has_end_marker ? UINT64_MAX : size;
        options_.ext_size_low = uint32_t(known);
        options_.ext_size_high = uint32_t(known >> 32);

        lzma_filter chain[2] = {{LZMA_FILTER_LZMA1EXT, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&strm_, chain) != LZMA_OK) return fail("Failed to set up the LZMA decoder");
        // What followed the header in the last piece is the first input. It must be used up before
        // source_.next() is called again.
        strm_.next_in = piece_.data();
        strm_.avail_in = piece_.size();
        return {};
    }

    Result<size_t> read(std::span<uint8_t> out) override {
        if (done_) return size_t(0);
        strm_.next_out = out.data();
        strm_.avail_out = out.size();
        // Loops until there is some output, so for a non-empty `out` a result of 0 means the
        // stream has ended.
        while (strm_.avail_out == out.size()) {
            lzma_action action = LZMA_RUN;
            if (strm_.avail_in == 0 && !source_ended_) {
                QM_TRY(std::span<const uint8_t> piece, source_.next());
                strm_.next_in = piece.data();
                strm_.avail_in = piece.size();
                source_ended_ = piece.empty();
            }
            if (source_ended_) action = LZMA_FINISH;
            lzma_ret rc = lzma_code(&strm_, action);
            if (rc == LZMA_STREAM_END) {
                // The last call may have produced bytes too. They are returned now, and the next
                // read gives 0.
                done_ = true;
                break;
            }
            // No progress is possible and no input will follow, so the stream was cut off.
            if (rc == LZMA_BUF_ERROR && source_ended_) return fail(kTruncatedStream);
            if (rc != LZMA_OK) return fail("Invalid LZMA data");
        }
        return out.size() - strm_.avail_out;
    }

private:
    ByteSource& source_;
    std::span<const uint8_t> piece_;
    lzma_options_lzma options_{};
    lzma_allocator allocator_{};
    lzma_stream strm_ = LZMA_STREAM_INIT;
    bool source_ended_ = false;
    bool done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma(ByteSource& source, Arena& arena, uint64_t size, bool has_end_marker) {
    auto d = std::make_unique<Lzma>(source, arena);
    QM_CHECK(d->init(size, has_end_marker));
    return std::unique_ptr<Decoder>(std::move(d));
}

}  // namespace qm::decompress
