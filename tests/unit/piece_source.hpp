// A decoder's input handed out in pieces of a chosen size, for tests that
// check every split of a stream decodes alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "thelib/archive/decompress.hpp"

namespace qmtest {

// Hands out the input in pieces of `piece` bytes.
class PieceSource final : public qm::decompress::ByteSource {
public:
    PieceSource(std::span<const uint8_t> data, size_t piece) : data_(data), piece_(piece) {}
    qm::Result<std::span<const uint8_t>> next() override {
        std::span<const uint8_t> p = data_.first(std::min(piece_, data_.size()));
        data_ = data_.subspan(p.size());
        return p;
    }

private:
    std::span<const uint8_t> data_;
    size_t piece_;
};

}  // namespace qmtest
