// The PNG optimiser's reading of a file's chunks: the signature, IHDR checked,
// the image data joined, PLTE and tRNS kept apart, and every ancillary chunk
// kept with where it stood. A wrong checksum is accepted (the chunk is written
// again with a right one); anything else malformed is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::png_optimize {

inline constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr size_t kMaxChunkData = 0x7FFFFFFF;

struct Chunk {
    std::string type;
    std::string data;
};

enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct Header {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
};

// Where an ancillary chunk stood, so that it is written back in the same place.
enum class Place { BeforePlte, BeforeIdat, AfterIdat };

struct PlacedChunk {
    Place place;
    Chunk chunk;
};

struct Parsed {
    Header header;
    std::string plte, trns, idat;
    bool has_plte = false, has_trns = false;
    std::vector<PlacedChunk> ancillary;
    const Chunk* find(const char* type) const {
        for (const auto& c : ancillary) {
            if (c.chunk.type == type) return &c.chunk;
        }
        return nullptr;
    }
};

// Chunks in file order.
Result<Parsed> parse(std::span<const uint8_t> file);

}  // namespace qm::png_optimize
