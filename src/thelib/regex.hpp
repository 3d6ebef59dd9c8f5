// The one regular-expression facility of the program (PCRE2): Unicode-aware
// (\d, \w, \b), "." stops at a line feed, "$" only at the very end,
// leftmost-first alternation, no look-around and no back-references
// (refused at compile time), and match limits so no pattern can stall.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/result.hpp"

namespace qm::regex {

struct Span {
    size_t start = 0;
    size_t end = 0;
};

struct Match {
    Span whole;
    // groups[0] is the whole match; an unset group has no value.
    std::vector<std::optional<Span>> groups;
    std::string_view text_of(std::string_view subject, size_t group = 0) const;
};

class Regex {
public:
    // Fails with a message that describes the pattern error.
    static Result<Regex> compile(std::string_view pattern);

    bool is_match(std::string_view subject) const;
    // The leftmost match at or after `from`.
    std::optional<Match> find(std::string_view subject, size_t from = 0) const;
    // All non-overlapping matches; an empty match touching the previous one is skipped.
    std::vector<Match> find_all(std::string_view subject) const;
    size_t group_count() const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

}  // namespace qm::regex
