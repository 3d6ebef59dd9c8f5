// The lossless PNG optimiser: the image is decoded to its pixels, reduced to
// the smallest exact form (16-bit kept unless every sample is a doubled byte;
// alpha dropped or turned into a colour key; greyscale; palette; smaller bit
// depths), filtered with four strategies (none, sub, least entropy per row,
// fewest distinct byte pairs per row; both scored with the row's filter
// byte) and compressed with libdeflate at level 11. Small images are ranked
// by that compression itself; larger ones by a fast compression of each
// segment of rows (about 1 MiB) with each strategy, tasks on the worker pool
// (oneTBB), and each segment keeps the strategy that did best on it. The
// output is never interlaced; the colour of fully transparent pixels is
// kept; every ancillary chunk is kept (bKGD, sBIT and hIST rewritten for the
// new form; hIST only where the output has a palette); a chunk whose checksum
// is wrong is accepted and written with a fresh one.
//
// Limits: the pixels are held once as RGBA samples; an image that needs more
// than the 512 MiB decoding limit that way is refused before allocation, as is
// image data too short to hold the image. Memory: the file, the packed forms,
// and at the end one filtered form and its compression.
//
// The trials are here; the file's chunks are read by png_chunks, the pixels
// decoded by png_decode, the forms found by png_reduce, the rows filtered by
// png_filters and the output written by png_write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "thelib/base/result.hpp"

namespace qm::png_optimize {

// The optimised file's bytes, or why the input is not an acceptable PNG.
Result<std::string> optimize_bytes(std::span<const uint8_t> png);

// Reads `input` (a regular file of at most 512 MiB, thelib/base/read_file) and
// writes the optimised PNG to `output` through the replace helper (the
// output's folder is not created; the same path is fine). The output is never
// larger than the input: when the optimised file is not smaller, the input's
// bytes are written (or, for the same file, nothing is). The output gets the
// input's permissions and access and modification times; one that cannot
// take them is refused before it is written.
Status optimize_file(const std::string& input, const std::string& output);

}  // namespace qm::png_optimize
