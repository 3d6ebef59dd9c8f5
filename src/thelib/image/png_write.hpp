// The PNG optimiser's output file: the signature, a non-interlaced IHDR for
// the chosen form, its PLTE and tRNS, the image data in IDAT chunks and every
// ancillary chunk of the input in its place (bKGD, sBIT and hIST rewritten for
// the form), each chunk with a fresh checksum.
#pragma once

#include <cstdint>
#include <string>

#include "thelib/image/png_chunks.hpp"
#include "thelib/image/png_reduce.hpp"

namespace qm::png_optimize {

// `zdata`: the zlib stream of the filtered rows in form `f`.
std::string assemble(const Parsed& in, const Format& f, const Extras& e, const std::string& zdata, uint32_t width,
                     uint32_t height);

// The input's chunks written back as they are, its image data in one IDAT
// chunk (for a non-interlaced input: IHDR is written non-interlaced).
std::string assemble_unchanged(const Parsed& in);

}  // namespace qm::png_optimize
