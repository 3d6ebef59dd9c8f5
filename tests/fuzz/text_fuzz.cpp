// libFuzzer target: the pure helpers that read outside text (patterns,
// versions, path texts, JSON, catalogue entries, Base64, log clipping).
// The first byte picks the helper; the rest is split at NUL bytes into up
// to four fields.
#include <cstdint>
#include <string>
#include <vector>

#include "functions/file/structures.hpp"
#include "functions/tool/structures.hpp"
#include "thelib/base/base64.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/log_params.hpp"
#include "thelib/base/regex.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/base/version.hpp"
#include "thelib/fs/file_path.hpp"

using namespace qm;

// Returns exactly four fields, so the caller may index f[0] to f[3] without a length check. The
// vector starts with one empty string, which keeps back() valid. Once four fields exist, a NUL no
// longer splits and stays as data: "a\0b\0c\0d\0e" gives "a", "b", "c" and "d\0e".
static std::vector<std::string> fields(const uint8_t* d, size_t n) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < n; ++i) {
        if (d[i] == 0 && out.size() < 4) out.emplace_back();
        else out.back().push_back(char(d[i]));
    }
    while (out.size() < 4) out.emplace_back();
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // With size 1 this passes a length of zero, and the chosen helper gets empty strings.
    auto f = fields(data + 1, size - 1);
    // The remainder picks the helper, so bytes 2, 10 and 18 all reach case 2. Results are dropped:
    // a run passes when the calls return normally.
    switch (data[0] % 8) {
    case 0: {
        auto re = regex::Regex::compile(f[0]);
        if (re) { re->find_all(f[1]); re->is_match(f[1]); }
        break;
    }
    case 1: (void)version::compare_semver(f[0], f[1], f[2]); break;
    case 2: {
        file_path::split_file_path(f[0]);
        file_path::file_name_of(f[0]);
        file_path::get_relative_path_with_home_dir(f[0]);
        file_path::get_absolute_path_with_home_dir(f[0]);
        (void)functions::resolve_in_app_data(f[0]);
        break;
    }
    case 3: {
        auto j = parse_json(f[0]);
        if (j) { debug_render(*j); to_compact(*j); to_pretty(*j); redact_params("http.download_file", *j); }
        // Takes the raw text, outside the test above, so text that parse_json refused gets here
        // too.
        params_for_log(f[1], f[0]);
        break;
    }
    case 4: {
        auto j = parse_json(f[0]);
        if (j) {
            (void)functions::FileFunction::create("file.x", *j, "/w.js", "/u.js");
            (void)functions::ToolFunction::create("tool.exe.x", *j, "/w.js", "/u.js");
            (void)functions::ToolFunction::create("tool.model.x", *j, "/w.js", "/u.js");
        }
        break;
    }
    case 5: {
        auto d = base64::decode(f[0]);
        // Only bytes that decoded are encoded again, and the result is not compared with f[0].
        if (d) base64::encode(*d);
        break;
    }
    case 6: unicode::to_lower(f[0]); unicode::to_upper(f[0]); unicode::trim(f[0]); break;
    case 7: utf8_lossy(f[0]); debug_quote(f[0]); clip_for_log(f[0]); break;
    }
    return 0;
}
