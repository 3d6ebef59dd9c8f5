// Standard Base64 (RFC 4648, section 4): the "+/" alphabet, "=" padding, no
// line breaks. Decoding is strict: exact padding, zero spare bits.
#pragma once

#include <string>
#include <string_view>

#include "thelib/base/result.hpp"

namespace qm::base64 {

std::string encode(std::string_view bytes);
// Fails with a text naming the offending symbol and its offset, the bad
// length, or the bad "=" fill.
Result<std::string> decode(std::string_view text);

}  // namespace qm::base64
