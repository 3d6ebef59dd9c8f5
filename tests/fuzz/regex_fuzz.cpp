// libFuzzer target: the regular-expression facility with an arbitrary pattern
// and text. The first byte gives the pattern's length; the rest is the text.
// Compiling must refuse or accept, and a search must answer matches or an
// error (a limit), for any input.
#include <cstdint>
#include <string_view>

#include "thelib/base/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t pattern_size = data[0] < size - 1 ? data[0] : size - 1;
    std::string_view pattern(reinterpret_cast<const char*>(data + 1), pattern_size);
    std::string_view text(reinterpret_cast<const char*>(data + 1 + pattern_size), size - 1 - pattern_size);
    auto re = qm::regex::Regex::compile(pattern);
    if (!re) return 0;
    (void)re->is_match(text);
    auto all = re->find_all(text);
    if (all) {
        for (const auto& m : *all) {
            if (m.whole.start > m.whole.end || m.whole.end > text.size()) __builtin_trap();
        }
    }
    return 0;
}
