/*
 * Decides whether a relation holds between two version texts. Each text is matched against one
 * pattern, its groups become three 32-bit numbers, and the two triples are compared once before
 * the operator picks the answer. A version that cannot be read is therefore reported ahead of an
 * unknown operator.
 */
#include "thelib/base/version.hpp"

#include <array>
#include <cstdint>

#include "thelib/base/regex.hpp"

namespace qm::version {

namespace {

using Triple = std::array<uint32_t, 3>;

// The standard decimal conversion: only 0-9, leading zeros allowed.
Result<uint32_t> to_u32(std::string_view digits) {
    uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fail("invalid digit found in string");
    }
    for (char c : digits) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is; 4294967296 is the first value refused.
        if (v > UINT32_MAX) return fail("number too large to fit in target type");
    }
    return static_cast<uint32_t>(v);
}

Result<Triple> read_version(const regex::Regex& pattern, const std::string& text) {
    QM_TRY(auto m, pattern.find(text));
    if (!m) return fail("Invalid version format");
    Triple t{};
    for (size_t g = 1; g <= 3; ++g) {
        // An absent patch group counts as 0, so 1.2 equals 1.2.0.
        std::string_view part = m->groups[g] ? m->text_of(text, g) : std::string_view("0");
        QM_TRY(t[g - 1], to_u32(part));
    }
    return t;
}

}  // namespace

Result<bool> compare_semver(const std::string& version1, const std::string& op, const std::string& version2) {
    QM_TRY(auto pattern, regex::Regex::compile(R"((\d+)\.(\d+)(?:\.(\d+))?)"));
    QM_TRY(Triple a, read_version(pattern, version1));
    QM_TRY(Triple b, read_version(pattern, version2));
    // Arrays compare element by element as numbers: 1.10.0 is above 1.9.3 because 10 > 9.
    int cmp = a < b ? -1 : a > b ? 1 : 0;
    if (op == "=" || op == "eq") return cmp == 0;
    if (op == "!=" || op == "ne") return cmp != 0;
    if (op == ">" || op == "gt") return cmp > 0;
    if (op == ">=" || op == "ge") return cmp >= 0;
    if (op == "<" || op == "lt") return cmp < 0;
    if (op == "<=" || op == "le") return cmp <= 0;
    return fail("Invalid operator");
}

}  // namespace qm::version
