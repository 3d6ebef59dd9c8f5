/*
 * Compiles patterns and runs bounded searches through PCRE2. Regex::compile translates the
 * pattern, compiles it and stores the code with a match context that carries the limits; the
 * finished Impl is then shared by copies of the Regex through a const pointer. Each search call
 * makes its own match data, and the JIT stack belongs to the thread, so searches running at once
 * share no working memory. The search methods use impl_ unchecked and need a Regex that compile
 * returned.
 */
#include "thelib/base/regex.hpp"

#include <fmt/format.h>

#include <cctype>
#include <memory>

#include "thelib/base/regex_internal.hpp"

namespace qm::regex {

namespace detail {

std::string pcre_error_text(int code) {
    PCRE2_UCHAR buf[256];
    // A message too long for the buffer is cut but still ends in a zero, so the return value can
    // be ignored.
    pcre2_get_error_message(code, buf, sizeof buf);
    return reinterpret_cast<char*>(buf);
}

// On success the caller owns the code and must release it with pcre2_code_free.
Result<pcre2_code*> compile_pcre(std::string_view pattern, bool with_offset) {
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    if (!cctx) return fail("out of memory compiling a pattern");
    // Fixes what "." and (?m) take as a line end, whatever default the PCRE2 library was built
    // with.
    pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
    int err = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched instead of failing; the
    // broken bytes match nothing. "\C" is refused because it would match a single byte inside a
    // character.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF |
                                         PCRE2_NEVER_BACKSLASH_C,
                                     &err, &offset, cctx);
    pcre2_compile_context_free(cctx);
    if (!code) {
        return fail(with_offset ? fmt::format("{} at offset {}", pcre_error_text(err), offset) : pcre_error_text(err));
    }
    return code;
}

}  // namespace detail

namespace {

using detail::compile_pcre;
using detail::pcre_error_text;

constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
// The compiled code's stack per thread; a search that needs more is made
// again by the interpreter, under the heap limit.
constexpr size_t kJitStackBytes = 8u << 20;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

struct JitStack {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
    ~JitStack() {
        if (stack) pcre2_jit_stack_free(stack);
    }
};

// PCRE2 calls this on the thread that is searching. If the stack could not be created it returns
// null, and PCRE2 falls back to its small default on the machine stack.
pcre2_jit_stack* jit_stack_of_thread(void*) {
    thread_local JitStack s;
    return s.stack;
}

struct MatchData {
    pcre2_match_data* md;
    // Sized from the pattern, so there is room for every group. md is null when memory is short,
    // and callers test it before searching.
    explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() {
        if (md) pcre2_match_data_free(md);
    }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

Error limit_error(int rc) {
    switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT: return fail("pattern search stopped: the match limit was reached on this text");
        case PCRE2_ERROR_DEPTHLIMIT: return fail("pattern search stopped: the depth limit was reached on this text");
        case PCRE2_ERROR_HEAPLIMIT: return fail("pattern search stopped: the heap limit was reached on this text");
        default: return fail("pattern search failed: " + pcre_error_text(rc));
    }
}

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    uint32_t groups = 0;
    ~Impl() {
        if (mctx) pcre2_match_context_free(mctx);
        if (code) pcre2_code_free(code);
    }

    // One search at `from`: 1 and the ovector filled, 0 for no match, or the
    // failure. When the compiled code's stack is too small for this text the
    // search is made again by the interpreter, whose limits then apply.
    Result<bool> search(std::string_view subject, size_t from, pcre2_match_data* md) const {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, md, mctx);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, PCRE2_NO_JIT,
                             md, mctx);
        }
        // PCRE2_ERROR_NOMATCH is itself negative, so it must be tested before the general failure
        // check.
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) return limit_error(rc);
        return true;
    }

    // Fills `m` from the last search, reusing its memory.
    void fill(pcre2_match_data* md, Match& m) const {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t pairs = pcre2_get_ovector_count(md);
        // Clears what the previous match left while keeping the vector's memory. For "(a)|(b)" on
        // "b", group 1 stays without a value and group 2 becomes 0 to 1, read from ov[4] and
        // ov[5].
        m.groups.assign(groups + 1, std::nullopt);
        for (uint32_t g = 0; g <= groups && g < pairs; ++g) {
            if (ov[2 * g] != PCRE2_UNSET) m.groups[g] = Span{ov[2 * g], ov[2 * g + 1]};
        }
        // Group 0 is set only after a successful search, so fill must not be called after any
        // other result.
        m.whole = *m.groups[0];
    }
};

std::string_view Match::text_of(std::string_view subject, size_t group) const {
    // An unknown group, one that took no part and one that matched nothing all give an empty view;
    // look in groups to tell them apart.
    if (group >= groups.size() || !groups[group]) return {};
    return subject.substr(groups[group]->start, groups[group]->end - groups[group]->start);
}

Result<Regex> Regex::compile(std::string_view pattern) {
    QM_TRY(std::string translated, detail::translate(pattern));
    auto code = compile_pcre(translated, false);
    if (!code) {
        // Describe the fault in the caller's own pattern when it has one;
        // else (PCRE2's size limit, say) an offset in the translation would
        // point nowhere in it.
        auto original = compile_pcre(pattern);
        if (!original) return std::move(original).take_error();
        // This second compile was made only for its error message.
        pcre2_code_free(*original);
        return fail(code.error() + " (with its classes written out)");
    }
    auto impl = std::make_shared<Impl>();
    // From here Impl owns the code, so the early returns below release it.
    impl->code = *code;
    uint32_t backref = 0;
    pcre2_pattern_info(impl->code, PCRE2_INFO_BACKREFMAX, &backref);
    if (backref > 0) return fail("back-references are not supported");
    pcre2_pattern_info(impl->code, PCRE2_INFO_CAPTURECOUNT, &impl->groups);
    // The result is ignored because pcre2_match runs the interpreter when there is no compiled
    // code.
    pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE);
    impl->mctx = pcre2_match_context_create(nullptr);
    if (!impl->mctx) return fail("out of memory compiling a pattern");
    pcre2_set_match_limit(impl->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl->mctx, kDepthLimit);
    pcre2_set_heap_limit(impl->mctx, kHeapLimitKiB);
    pcre2_jit_stack_assign(impl->mctx, jit_stack_of_thread, nullptr);
    Regex r;
    r.impl_ = std::move(impl);
    return r;
}

size_t Regex::group_count() const { return impl_->groups; }

Result<std::optional<Match>> Regex::find(std::string_view subject, size_t from) const {
    // PCRE2 would report a start past the end as an error; here it is no match. A start equal to
    // the size is searched, since an empty match can lie there.
    if (from > subject.size()) return std::optional<Match>();
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    QM_TRY(bool found, impl_->search(subject, from, data.md));
    if (!found) return std::optional<Match>();
    Match m;
    impl_->fill(data.md, m);
    return std::optional<Match>(std::move(m));
}

Result<bool> Regex::is_match(std::string_view subject) const {
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    return impl_->search(subject, 0, data.md);
}

Status Regex::for_each_match(std::string_view subject, const std::function<Status(const Match&)>& visit) const {
    MatchData data(impl_->code);
    if (!data.md) return fail("out of memory searching a pattern");
    // Steps over a whole UTF-8 character, so the next search does not start inside one.
    auto next_char = [&](size_t i) {
        ++i;
        while (i < subject.size() && (static_cast<unsigned char>(subject[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    size_t pos = 0;
    std::optional<size_t> last_end;
    Match m;
    // pos may equal the size, to find an empty match at the end; next_char then moves past it and
    // ends the loop.
    while (pos <= subject.size()) {
        QM_TRY(bool found, impl_->search(subject, pos, data.md));
        if (!found) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
        size_t start = ov[0], end = ov[1];
        // "a*" on "baac" visits 0-0, 1-3 and 4-4: the empty matches found again at 0 and at 3,
        // where the previous match ended, only move pos on by one character.
        if (start == end && last_end && *last_end == start) {
            pos = next_char(start);
            continue;
        }
        // The same Match is refilled for each visit, so a visitor must copy what it wants to keep,
        // as find_all does.
        impl_->fill(data.md, m);
        QM_CHECK(visit(m));
        last_end = end;
        pos = end;
    }
    return {};
}

Result<std::vector<Match>> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    QM_CHECK(for_each_match(subject, [&](const Match& m) -> Status {
        out.push_back(m);
        return {};
    }));
    return out;
}

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and up are copied as they are, so no backslash splits a UTF-8 character;
        // "a.b_c" becomes "a\.b\_c".
        if (u < 0x80 && std::ispunct(u)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace qm::regex
