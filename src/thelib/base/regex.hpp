// The one regular-expression facility of the program (PCRE2), in one dialect:
// - Unicode-aware: "\d" is any decimal digit (Nd), "\w" and "\b" use the
//   Unicode word characters (Alphabetic, marks, Nd, Pc, the two joiners),
//   "\s" is Unicode white space (White_Space); inside brackets each of "\w",
//   "\W", "\d", "\D", "\s" and "\S" means what it means outside; "." stops
//   at a line feed; "$" only at the very end unless (?m) asks otherwise.
// - Leftmost-first: of alternatives that match at one position the first
//   written wins.
// - Under (?i) a property class ("\p{Lu}", "\P{Ll}") holds every case of
//   its members; a class ("[:lower:]", "\d") is never the start or end of a
//   range inside brackets ("[a-[:lower:]]" is refused).
// - Look-around, back-references, possessive repetition, atomic groups,
//   recursion and subroutine calls, conditionals, callouts, "\K" and the
//   "(*VERB)" controls are refused at compile time with a clear error.
// - A search is bounded: a match limit, a depth limit and a heap limit. A
//   search that reaches one fails with an error; it never answers "no match".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::regex {

struct Span {
    size_t start = 0;
    size_t end = 0;
};

struct Match {
    Span whole;
    // groups[0] is the whole match; a group that took no part has no value.
    std::vector<std::optional<Span>> groups;
    std::string_view text_of(std::string_view subject, size_t group = 0) const;
};

class Regex {
public:
    // Fails with a message that describes the pattern error.
    static Result<Regex> compile(std::string_view pattern);

    Result<bool> is_match(std::string_view subject) const;
    // The leftmost match at or after `from`.
    Result<std::optional<Match>> find(std::string_view subject, size_t from = 0) const;
    // Visits the non-overlapping matches from left to right; an empty match
    // that begins where the previous match ended is skipped. Stops at the
    // first failure of `visit` or of the search and answers it.
    Status for_each_match(std::string_view subject, const std::function<Status(const Match&)>& visit) const;
    Result<std::vector<Match>> find_all(std::string_view subject) const;
    size_t group_count() const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// The pattern that matches `text` literally (ASCII punctuation escaped).
std::string escape(std::string_view text);

}  // namespace qm::regex
