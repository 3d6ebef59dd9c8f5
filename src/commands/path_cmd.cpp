/*
 * Answers the path and folder commands: each handler takes JSON parameters, checks them, asks the
 * file system or the path helpers, and wraps the outcome in a CommandResult or returns a failure
 * text. Descriptions of existing paths rest on kind_of, which follows links, while deletion works
 * out its own target so that a link and what it points to stay distinct. The handlers keep no
 * state between calls and depend on each other only where locate_app_data_dir goes through
 * locate_path. Nothing can be dispatched until register_commands has put the handlers into the
 * table.
 */
#include "commands/path_cmd.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "app/resource.hpp"
#include "commands/utils.hpp"
#include "functions/file/supported.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/fs/file_find.hpp"
#include "thelib/fs/file_path.hpp"
#include "thelib/fs/trash.hpp"

namespace qm::path_cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::commands::path_cmd";

// What stat tells about a path. The defaults describe a path that could not be examined; dev and
// ino together identify the folder or file and mean something only when exists is true.
struct Kind {
    bool exists = false;
    bool is_file = false;
    bool is_dir = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

Kind kind_of(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder and a dangling link as missing.
    // Any other failure, such as a parent that may not be searched, also reads as missing.
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISREG(st.st_mode), S_ISDIR(st.st_mode), st.st_dev, st.st_ino};
}

// The first of two keys that is present (null included) must hold a text.
Result<std::optional<std::string>> first_present_text(const Json& params, const char* key, const char* alternative) {
    // The first key wins by presence, not by usefulness: {"ext": null, "extension": "png"} fails
    // with "ext must be a string" instead of falling back to "png".
    const char* used = param(params, key) ? key : param(params, alternative) ? alternative : nullptr;
    if (!used) return std::optional<std::string>();
    const Json* v = param(params, used);
    if (!v->is_string()) return fail(std::string(used) + " must be a string");
    QM_CHECK(check_no_nul(v->get_ref<const std::string&>(), used));
    return std::optional<std::string>(v->get<std::string>());
}

// Absent means false, but a value that is present must be a JSON boolean: null, 1 and "true" are
// refused. flag_is_true is the lenient counterpart.
Result<bool> optional_bool(const Json& params, const char* key) {
    const Json* v = param(params, key);
    if (!v) return false;
    if (!v->is_boolean()) return fail(std::string(key) + " must be a boolean");
    return v->get<bool>();
}

// Never fails: a missing key and a value of another type, such as 1 or "true", both read as false.
bool flag_is_true(const Json& params, const char* key) {
    const Json* v = param(params, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Answers one converted path for each input, in the same order and with duplicates kept, so
// callers can match results by index. One bad element fails the whole command; an empty array
// answers an empty array.
Result<CommandResult> convert_paths(const Json& params, std::string (*convert)(const std::string&)) {
    const Json* list = param(params, "input_paths");
    if (!list) return fail("input_paths is required");
    if (!list->is_array()) return fail("input_paths must be an array");
    Json out = Json::array();
    for (const auto& el : *list) {
        if (!el.is_string()) return fail("path must be a string: " + debug_render(el));
        QM_CHECK(check_no_nul(el.get_ref<const std::string&>(), "input_paths"));
        out.push_back(convert(el.get_ref<const std::string&>()));
    }
    return CommandResult::with_content(std::move(out));
}

// The path a deletion acts on: absolute, with every link and "." or ".."
// before the last component resolved the way the system resolves them. The
// last component stays as written, so a link is removed, not its target.
fs::path resolved_for_delete(const std::string& text) {
    std::error_code ec;
    fs::path p = fs::absolute(text, ec);
    // Without an absolute form only the text can be tidied, so the links in it stay unresolved
    // here.
    if (ec) return fs::path(text).lexically_normal();
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    fs::path name = p.filename();
    // The root and paths ending in a dot component have no name of their own to preserve, so they
    // are resolved whole: "/a/b/.." becomes "/a" when b is a real folder, or the parent of the
    // link's target when b is a link.
    if (name.empty() || name == "." || name == "..") {
        fs::path whole = fs::weakly_canonical(p, ec);
        return ec ? p.lexically_normal() : whole;
    }
    // weakly_canonical accepts a tail that does not exist. If "/a/l" links to "/b", then "/a/l/x"
    // becomes "/b/x", while "/a/l" itself keeps its name and still means the link.
    fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) parent = p.parent_path().lexically_normal();
    return parent / name;
}

// Strictly below `dir`, compared component by component.
bool is_strictly_inside(const fs::path& path, const fs::path& dir) {
    // Comparing components rather than characters keeps "/data/app2" out of "/data/app", although
    // the text of one begins with the other.
    auto p = path.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
        if (d->empty()) continue;  // a trailing separator of dir
        if (p == path.end() || *p != *d) return false;
    }
    // All of dir has matched; the path is below it only if a real name is left over. A path equal
    // to dir leaves none and answers false.
    for (; p != path.end(); ++p) {
        if (!p->empty()) return true;
    }
    return false;
}

// Removes an entry of the application data folder for good; answers whether
// something was removed.
Result<bool> remove_for_good(const fs::path& path) {
    // The type tested is that of a link's target, yet remove_all and remove act on the link itself
    // and leave the target alone. A path that cannot be examined is no failure: it answers false,
    // as do sockets, pipes and devices.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) {
        auto removed = fs::remove_all(path, ec);
        if (ec) return fail(os_error_text(ec));
        return removed > 0;
    }
    if (S_ISREG(st.st_mode)) {
        bool removed = fs::remove(path, ec);
        if (ec) return fail(os_error_text(ec));
        return removed;
    }
    return false;
}

}  // namespace

Result<CommandResult> parse_for_task(const Json& params) {
    const Json* input = param(params, "input_paths");
    if (!input || !input->is_array()) return fail("Missing input_paths");
    // The set drops duplicates, so a path given twice yields one record and is walked as one
    // selection entry.
    std::set<std::string> selection;
    for (const auto& el : *input) {
        if (!el.is_string()) {
            // An element that is not a text takes part as the empty path. Several of them collapse
            // into a single record with is_exist false.
            selection.insert(std::string());
            continue;
        }
        QM_CHECK(check_no_nul(el.get_ref<const std::string&>(), "input_paths"));
        selection.insert(el.get<std::string>());
    }

    Json records = Json::array();
    for (const auto& path : selection) {  // a std::set is in byte order already
        file_path::SplitPath parts = file_path::split_file_path(path);
        Kind kind = kind_of(path);
        // The extension is blanked for folders, so a dot in a folder's name is not taken for a
        // file type. Its letter case is kept here, unlike in split_path and read_path.
        records.push_back({{"full", path},
                           {"rel_full", file_path::get_relative_path_with_home_dir(path)},
                           {"dir", parts.dir},
                           {"stem", parts.stem},
                           {"ext", kind.is_dir ? std::string() : parts.ext},
                           {"is_dir", kind.is_dir},
                           {"is_file", kind.is_file},
                           {"is_exist", kind.exists}});
    }
    // The walk's own count of files and folders serves the two flags as well.
    file_path::FileDirCounts counts;
    // This call must come before the answer is built: it fills counts, which the two is_multiple
    // flags read, and gathers the extensions that decide which file functions are offered.
    std::set<std::string> extensions = file_path::get_all_extensions(selection, file_path::kLimitWalkFile, &counts);
    Json functions = functions::get_supported_file_functions(extensions);
    return CommandResult::with_content({{"paths", std::move(records)},
                                        {"file_exts", Json(std::vector<std::string>(extensions.begin(), extensions.end()))},
                                        {"file_functions", std::move(functions)},
                                        {"is_multiple_files", counts.files >= 2},
                                        {"is_multiple_dirs", counts.dirs >= 2}});
}

Result<CommandResult> is_exists(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"input_path", "path"}, params));
    // A path that is absent is a normal answer of false; the command fails only when the parameter
    // cannot be read.
    return CommandResult::with_content(kind_of(path).exists);
}

Result<CommandResult> split_path(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"file_path", "path"}, params));
    file_path::SplitPath parts = file_path::split_file_path(path);
    // Only the extension is lowercased; dir and stem keep their case, because they must still name
    // the same place on a case-sensitive file system.
    return CommandResult::with_content({{"dir", parts.dir}, {"stem", parts.stem}, {"ext", unicode::to_lower(parts.ext)}});
}

// Describes a path whether or not it exists, since the name parts come from the text alone. The
// keys dir_id, is_symlink, sub_names and sub_paths appear only for folders, the last two only when
// asked for, so readers must treat them as optional.
Result<CommandResult> read_path(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"file_path", "path"}, params));
    bool list_names = flag_is_true(params, "list_sub_names");
    bool list_paths = flag_is_true(params, "list_sub_paths");
    Kind kind = kind_of(path);
    file_path::SplitPath parts = file_path::split_file_path(path);
    Json info = {{"is_exists", kind.exists},
                 {"is_file", kind.is_file},
                 {"is_dir", kind.is_dir},
                 {"parent_dir", parts.dir},
                 {"file_name", file_path::file_name_of(path)},
                 {"file_stem", parts.stem},
                 {"file_ext", unicode::to_lower(parts.ext)}};
    if (kind.is_dir) {
        // The folder's identity, links followed: the page's walk keeps those of
        // the folders it is inside, so a link leading back to one is not entered.
        info["dir_id"] = std::to_string(kind.dev) + ":" + std::to_string(kind.ino);
        // Whether the path itself is a link: scripts that must act as the back
        // end's walks do (which never enter folder links) tell such folders apart.
        struct stat link {};
        // lstat looks at the path itself where kind_of looked through it, so a link to a folder
        // has both is_dir and is_symlink true.
        info["is_symlink"] = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    }
    // Both listings take files and folders alike and differ only in the form of the entries. If
    // one fails, the whole command fails rather than answering without it.
    if (list_names && kind.is_dir) {
        QM_TRY(info["sub_names"], file_find::dir_list(path, ".*", false, false, false));
    }
    if (list_paths && kind.is_dir) {
        QM_TRY(info["sub_paths"], file_find::dir_list(path, ".*", true, false, false));
    }
    return CommandResult::with_content(std::move(info));
}

// Joins by text alone, without looking at the disk or resolving "..". An absolute part discards
// what came before it: ["/a", "b", "/c", "d"] gives "/c/d".
Result<CommandResult> join_path(const Json& params) {
    const Json* parts = param(params, "parts");
    if (!parts) return fail("`parts` is required");
    if (!parts->is_array()) return fail("`parts` must be an array");
    if (parts->empty()) return fail("`parts` must not be empty");
    std::string joined;
    for (const auto& el : *parts) {
        // Anything but a text counts as an empty part. An empty part adds at most a separator:
        // ["a", ""] gives "a/", and ["a", "", "b"] gives "a/b" because the next step sees the
        // slash already there.
        std::string part = el.is_string() ? el.get<std::string>() : std::string();
        QM_CHECK(check_no_nul(part, "parts"));
        if (!part.empty() && part.front() == '/') {
            joined = part;
        } else {
            if (!joined.empty() && joined.back() != '/') joined += '/';
            joined += part;
        }
    }
    LOG_DEBUG(kTarget, "joined path: {}", debug_quote(joined));
    return CommandResult::with_content(joined);
}

Result<CommandResult> make_unused_file_path(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"input_file", "input_path"}, params));
    // The extension is optional, so its result is kept instead of going through QM_TRY: when none
    // can be read, for whatever reason, the helper is called without one.
    auto ext = get_string_val_from_params({"ext", "extension", "to_format", "format"}, params);
    QM_TRY(std::string unused,
           file_path::get_unique_filepath(path, std::nullopt, ext ? std::optional<std::string>(*ext) : std::nullopt));
    return CommandResult::with_content(unused);
}

Result<CommandResult> new_temp_file_path(const Json& params) {
    QM_TRY(auto ext, first_present_text(params, "ext", "extension"));
    QM_TRY(auto dir, first_present_text(params, "parent_dir", "dir"));
    fs::path folder = dir.value_or("");
    // An empty folder text is treated like a missing one. The data folder is looked up only in
    // this case, so its failure cannot disturb a caller who named a folder.
    if (folder.empty()) {
        auto data = resource::get_app_data_dir();
        if (!data) return fail("Can't get dir for temp file: " + data.error());
        folder = *data / ".temp";
    }
    // The default "tmp" stands in only for an absent extension; an empty text that was given is
    // passed on as it is.
    QM_TRY(std::string path, file_path::new_temp_file_path(folder, ext.value_or("tmp")));
    return CommandResult::with_content(path);
}

Result<CommandResult> relative_with_home_dir(const Json& params) {
    return convert_paths(params, file_path::get_relative_path_with_home_dir);
}

Result<CommandResult> absolute_with_home_dir(const Json& params) {
    return convert_paths(params, file_path::get_absolute_path_with_home_dir);
}

Result<CommandResult> locate_path(const Json& params) {
    const Json* input = param(params, "input_paths");
    if (!input || !input->is_array()) return fail("Missing input_paths");
    // Elements that are empty, not texts or not on disk are skipped silently, and the answer is
    // "ok" even if nothing was revealed. A NUL byte does end the command, but paths before it in
    // the list have been revealed by then.
    for (const auto& el : *input) {
        if (!el.is_string() || el.get_ref<const std::string&>().empty()) continue;
        QM_CHECK(check_no_nul(el.get_ref<const std::string&>(), "input_paths"));
        std::string path = file_path::get_absolute_path_with_home_dir(el.get<std::string>());
        if (kind_of(path).exists) file_find::reveal_path(path);
    }
    return CommandResult{};
}

Result<CommandResult> locate_app_data_dir(const Json&) {
    QM_TRY(fs::path data, resource::get_app_data_dir());
    // Goes through locate_path with a list of one, so its existence check applies here too: a
    // folder that is not on disk answers "ok" and reveals nothing.
    return locate_path({{"input_paths", {utf8_lossy(data.native())}}});
}

Result<CommandResult> dir_list(const Json& params) {
    QM_TRY(std::string dir, get_string_val_from_params({"input_dir", "dir"}, params));
    std::string pattern = ".*";
    // The default pattern is for an absent key only; an explicit null is refused like any other
    // value that is not a text.
    if (const Json* p = param(params, "pattern")) {
        if (!p->is_string()) return fail("regex `pattern` must be a string");
        pattern = p->get<std::string>();
    }
    QM_TRY(bool is_full_path, optional_bool(params, "is_full_path"));
    QM_TRY(bool ignore_file, optional_bool(params, "ignore_file"));
    QM_TRY(bool ignore_dir, optional_bool(params, "ignore_dir"));
    QM_TRY(auto names, file_find::dir_list(dir, pattern, is_full_path, ignore_file, ignore_dir));
    return CommandResult::with_content(std::move(names));
}

// Works in three stages: collect and check the paths, remove those inside the data folder for
// good, then move the others to the Trash. Answers how many entries were removed or moved.
Result<CommandResult> delete_path(const Json& params) {
    const char* key = "input_paths";
    const Json* list = param(params, key);
    if (list && !list->is_array()) return fail("input_paths must be an array");
    // "paths" is consulted only when "input_paths" is absent, so an empty "input_paths" array
    // deletes nothing even if "paths" has entries. key remembers the name used, for the error
    // texts.
    if (!list) {
        key = "paths";
        list = param(params, key);
        if (list && !list->is_array()) return fail("paths must be an array");
    }
    if (!list) return fail("parameter `input_paths` or `paths` is required");
    std::vector<std::string> paths;
    for (const auto& el : *list) {
        if (!el.is_string() || el.get_ref<const std::string&>().empty()) continue;
        // Checked for all before anything is removed.
        QM_CHECK(check_no_nul(el.get_ref<const std::string&>(), key));
        paths.push_back(el.get<std::string>());
    }
    // Needed before the first deletion, since it decides between removal for good and the Trash;
    // if it cannot be found, nothing has been touched yet.
    QM_TRY(fs::path data, resource::get_app_data_dir());
    std::error_code ec;
    // The targets have their parent links resolved, so the data folder must be resolved too.
    // Otherwise a link above it would make its own contents look foreign and send them to the
    // Trash.
    fs::path data_resolved = fs::weakly_canonical(fs::path(data), ec);
    if (ec) data_resolved = data.lexically_normal();

    uint64_t count = 0;
    std::vector<std::string> to_trash;
    for (const auto& path : paths) {
        fs::path target = resolved_for_delete(path);
        // The data folder itself is never removed for good: it goes to the Trash.
        if (!is_strictly_inside(target, data_resolved)) {
            // The text as given is kept for the Trash, not the resolved target, which serves only
            // for the decision.
            to_trash.push_back(path);
            continue;
        }
        // A failure here ends the command before anything goes to the Trash, but removals already
        // made stand. A path listed twice is counted once, because the second attempt finds
        // nothing.
        QM_TRY(bool removed, remove_for_good(target));
        if (removed) ++count;
    }
    for (const auto& path : to_trash) QM_CHECK(trash::move_to_trash(path));
    // Reached only if every move succeeded, so the whole list counts. Two paths moved to the Trash
    // and one already missing from the data folder answer 2.
    count += to_trash.size();
    return CommandResult::with_content(count);
}

// The keys are what callers use, and some differ from the function's name, as "path.exists" does
// for is_exists; renaming a function is harmless, renaming a key is not.
void register_commands(command_router::HandlerTable& table) {
    table["path.parse_for_task"] = parse_for_task;
    table["path.exists"] = is_exists;
    table["path.split"] = split_path;
    table["path.read"] = read_path;
    table["path.join"] = join_path;
    table["path.make_unused_path"] = make_unused_file_path;
    table["path.new_temp_file_path"] = new_temp_file_path;
    table["path.relative.with_home_dir"] = relative_with_home_dir;
    table["path.absolute.with_home_dir"] = absolute_with_home_dir;
    table["path.locate"] = locate_path;
    table["path.locate.app_data_dir"] = locate_app_data_dir;
    table["dir.list"] = dir_list;
    table["path.delete"] = delete_path;
}

}  // namespace qm::path_cmd
