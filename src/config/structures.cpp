/*
 * Keeps one JSON document in step with its file in the application's data folder. Loading replaces
 * the document in memory, or creates an empty file when there is none; reads are answered from
 * memory alone. Both setters change the memory first and then write the whole document out.
 * Nothing here locks, so callers sharing a document must hold its lock around each call.
 */
#include "config/structures.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/resource.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/atomic_write.hpp"

namespace qm::config {

namespace fs = std::filesystem;

// Category "user" and name "ui" give settings/user/ui.json below the data folder.
Result<fs::path> AppConfig::get_file() const {
    QM_TRY(fs::path data_dir, resource::get_app_data_dir());
    return data_dir / "settings" / category / (name + ".json");
}

Status AppConfig::load_from_file() {
    QM_TRY(fs::path file, get_file());
    // What a save killed part-way left beside the document.
    remove_leftover_temporaries(file);
    std::error_code ec;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        fs::create_directories(file.parent_path(), ec);
        if (ec) return fail(os_error_text(ec));
        QM_CHECK(write_file_atomic(file, "{}"));
        data = Json::object();
        return {};
    }
    QM_TRY(std::string text, read_whole_file(file, kJsonFile));
    // The bytes are checked first, so text that is not UTF-8 fails with its own message and never
    // reaches the parser.
    auto parsed = is_valid_utf8(text) ? parse_json(text) : Result<Json>(fail("stream did not contain valid UTF-8"));
    if (!parsed) {
        // Keep the unreadable document beside it before a later save replaces it.
        fs::path bad = file;
        bad += ".bad";
        // The copy's own error is not looked at: the parse error is what the caller gets, and data
        // keeps its previous value. An earlier .bad file is overwritten.
        fs::copy_file(file, bad, fs::copy_options::overwrite_existing, ec);
        return std::move(parsed).take_error();
    }
    data = std::move(parsed).value();
    return {};
}

Status AppConfig::save_to_file() const {
    std::string text = to_pretty(data);
    QM_TRY(fs::path file, get_file());
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    QM_CHECK(write_file_atomic(file, text));
    LOG_INFO("project::config::structures", "Saved {} config to file: {}", name, debug_quote(file));
    return {};
}

// Asked for ["a", 5, "b"], a document {"a": 1} answers {"a": 1, "b": null}: keys that are not
// texts are skipped, unknown ones become null.
Result<Json> AppConfig::get(const Json& keys) const {
    if (!keys.is_array()) return fail("Invalid args, require an array");
    Json out = Json::object();
    for (const auto& k : keys) {
        if (!k.is_string()) continue;
        const auto& key = k.get_ref<const std::string&>();
        if (data.is_object() && data.contains(key)) out[key] = data.at(key);
        else out[key] = nullptr;
    }
    return out;
}

Result<Json> AppConfig::set_all(const Json& value) {
    data = value;
    QM_CHECK(save_to_file());
    return Json{{"all", "ok"}};
}

// Merges at the top level only: setting {"a": {"y": 2}} on {"a": {"x": 1}} leaves {"a": {"y": 2}}.
// The answer is the given members, not the whole document.
Result<Json> AppConfig::set(const Json& members) {
    if (!members.is_object()) return fail("Invalid args, require an object");
    // set_all stores any JSON value, so the document may be null here, which counts as empty; an
    // array or a number is refused below.
    if (data.is_null()) data = Json::object();
    if (!data.is_object()) return fail("Invalid config data, require an object");
    for (const auto& [k, v] : members.items()) data[k] = v;
    QM_CHECK(save_to_file());
    return members;
}

}  // namespace qm::config
