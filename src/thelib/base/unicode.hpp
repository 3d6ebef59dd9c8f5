// Unicode case mapping (ICU, root locale). Invalid UTF-8 is replaced first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::unicode {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Removes Unicode white space (the White_Space property) at both ends.
std::string trim(std::string_view text);
// The runs of text between runs of Unicode white space, white space at both
// ends ignored (no empty part).
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace qm::unicode
