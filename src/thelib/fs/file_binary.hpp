// Splitting a file into numbered chunk files and joining such chunks.
//
// A chunk is named "<input file name>.<number>", the number from 1 with at
// least three digits (data.bin.001 ... data.bin.999, data.bin.1000). Bytes are
// copied by the kernel (sendfile) or through one fixed buffer, whatever the
// chunk or part size, so memory does not grow with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::file_binary {

// "<name>.<number>" with the number written with at least three digits.
std::string part_name(const std::string& name, uint64_t number);

// Cuts `input` (a regular file, links followed; else "Not a file") into
// chunks of `chunk_size` bytes (> 0) in `output_dir`, created when missing,
// and answers their paths in order. Each chunk is a new file (an earlier file
// of that name, or a link there, is replaced, never written through); parts
// numbered after the new set that an earlier, longer split left are removed,
// so a later join cannot take them in.
Result<std::vector<std::string>> split_in_bytes(const std::string& input, uint64_t chunk_size,
                                                const std::string& output_dir);

// Appends `parts` in order into `output` through the replace helper: the
// content goes to a temporary file beside the output, is synced once and put
// in place only when every part was appended, so a failure leaves an existing
// output whole. Answers the output path as passed.
Result<std::string> join_in_bytes(const std::vector<std::string>& parts, const std::string& output);

}  // namespace qm::file_binary
