// Stored entries: the compressed bytes are the content.
#include <algorithm>
#include <cstring>

#include "thelib/archive/decompress.hpp"

namespace qm::decompress {

namespace {

class Stored final : public Decoder {
public:
    explicit Stored(ByteSource& source) : source_(source) {}

    // A piece is handed out over as many calls as `out` needs: 10 bytes read through a 4-byte
    // `out` come as 4, 4 and 2. Only then is next() called, since the source may reuse the memory
    // behind pending_.
    Result<size_t> read(std::span<uint8_t> out) override {
        if (pending_.empty()) {
            QM_TRY(pending_, source_.next());
            if (pending_.empty()) return size_t(0);
        }
        size_t n = std::min(out.size(), pending_.size());
        std::memcpy(out.data(), pending_.data(), n);
        pending_ = pending_.subspan(n);
        return n;
    }

private:
    ByteSource& source_;
    std::span<const uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Decoder> make_stored(ByteSource& source) { return std::make_unique<Stored>(source); }

}  // namespace qm::decompress
