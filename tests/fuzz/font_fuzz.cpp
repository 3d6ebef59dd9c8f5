// libFuzzer target: the font-name reader of the user font listing over
// arbitrary files: the sfnt and collection checks of our own, FreeType's
// face, and the name records read from the raw table. Every failure must be
// an answered error, and every text a record holds is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "thelib/base/debug_text.hpp"
#include "thelib/image/font_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    auto records = qm::font::read_name_records(file);
    if (!records.ok()) return 0;
    for (const auto& r : records.value())
        if (!qm::is_valid_utf8(r.text)) std::abort();
    return 0;
}
