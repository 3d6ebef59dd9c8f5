/*
 * Lists the fonts in the user's font folder with the names stored in them. Each entry meets the
 * cheap checks first, file kind, extension and magic bytes, before the whole file is read and its
 * name records are turned into JSON. A font that cannot be read or parsed is logged and left out,
 * while an error in reading the folder fails the request. Sorting comes last, once the full names
 * are known.
 */
#include "commands/font_cmd.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "app/resource.hpp"
#include "commands/utils.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/fs/dir_reader.hpp"
#include "thelib/image/font_names.hpp"
#include "thelib/process/sys.hpp"

namespace qm::font_cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::commands::font_cmd";

// The text after the last "." of a file name; none for a name whose only dot leads.
std::string extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    // Case is kept and only the last dot counts: "A.TTF" gives "TTF", "a.tar.gz" gives "gz", and
    // "a." gives an empty text.
    if (dot == std::string_view::npos || dot == 0) return "";
    std::string_view ext = name.substr(dot + 1);
    // The extension ends up in the JSON answer, where texts have to be UTF-8, so other bytes give
    // an empty text.
    return is_valid_utf8(ext) ? std::string(ext) : "";
}

// A font file's bytes, read whole only after its first bytes passed the
// magic check. Every failure is logged here and leaves the file out.
std::optional<std::string> read_font_file(const std::string& path) {
    auto opened = open_regular_file(path, kFontFile);
    if (!opened) {
        LOG_ERROR(kTarget, "Unable to open font file: {}", opened.error());
        return std::nullopt;
    }
    char magic[4];
    // pread leaves the descriptor's position alone, so the full read below finds it where opening
    // left it. A file shorter than four bytes gives a smaller `got`, and only that many bytes are
    // judged.
    ssize_t got = ::pread(opened->fd.get(), magic, sizeof magic, 0);
    if (got < 0) {
        LOG_ERROR(kTarget, "Unable to read font file: {}", os_error_text(errno));
        return std::nullopt;
    }
    if (!font::has_font_magic(std::string_view(magic, size_t(got)))) {
        LOG_ERROR(kTarget, "Unable to parse font file: unknown magic");
        return std::nullopt;
    }
    auto bytes = read_opened_file(*opened, path, kFontFile);
    if (!bytes) {
        LOG_ERROR(kTarget, "Unable to read font file: {}", bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

Json system_font(const std::string& path, std::string ext, const std::vector<font::NameRecord>& records) {
    std::string full_name, family_name, local_name;
    Json names = Json::array();
    for (const auto& r : records) {
        names.push_back(Json{{"encoding_id", std::to_string(r.encoding_id)},
                             {"language_id", std::to_string(r.language_id)},
                             {"name", r.text},
                             {"name_id", std::to_string(r.name_id)}});
        // Only an exact pair of ids is picked, while `names` keeps each record. If several records
        // share a pair, the last one wins; a name without a match stays empty.
        if (r.language_id == 1033 && r.name_id == 1) family_name = r.text;
        if (r.language_id == 1033 && r.name_id == 4) full_name = r.text;
        if (r.language_id == 2052 && r.name_id == 1) local_name = r.text;
    }
    // A path that is not UTF-8 cannot go into the JSON, so that font is still listed, but with an
    // empty path.
    return Json{{"ext", std::move(ext)},
                {"family_name", std::move(family_name)},
                {"full_name", std::move(full_name)},
                {"local_name", std::move(local_name)},
                {"names", std::move(names)},
                {"path", is_valid_utf8(path) ? path : ""}};
}

}  // namespace

Result<CommandResult> list_system_fonts(const Json& params) {
    QM_TRY(fs::path folder, resource::get_user_font_dir());

    std::vector<std::string> exts;
    if (const Json* v = param(params, "exts")) {
        if (!v->is_array()) return fail("exts must be an array");
        // An element that is not a text becomes an empty one, which matches files without an
        // extension. The match below is exact, so "ttf" does not let "A.TTF" through; an absent or
        // empty list lets all extensions through.
        for (const Json& e : *v) exts.push_back(e.is_string() ? e.get<std::string>() : "");
    }

    DirReader reader(folder.string());
    if (int err = reader.open_error()) return fail(os_error_text(err));
    std::vector<Json> fonts;
    while (auto entry = reader.next()) {
        struct stat st {};
        if (reader.stat_entry(entry->name, st, true) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string ext = extension_of(entry->name);
        if (!exts.empty() && std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;

        std::string path = join_path_text(folder.string(), entry->name);
        auto bytes = read_font_file(path);
        if (!bytes) continue;
        auto records = font::read_name_records(*bytes);
        if (!records) {
            LOG_ERROR(kTarget, "Unable to parse font file: {}", records.error());
            continue;
        }
        fonts.push_back(system_font(path, std::move(ext), *records));
    }
    // The loop ends the same way at the end of the folder and on a read error, so the error has to
    // be asked for here; otherwise a broken read would pass for a short list.
    if (int err = reader.read_error()) return fail(os_error_text(err));

    // Being stable, the sort keeps fonts with equal full names, including those with none, in
    // folder order. Names compare by bytes, so "Zeta" comes before "alpha".
    std::stable_sort(fonts.begin(), fonts.end(), [](const Json& a, const Json& b) {
        return a["full_name"].get_ref<const std::string&>() < b["full_name"].get_ref<const std::string&>();
    });
    std::string home_dir;
    // The home folder is an extra: when it is unknown or not UTF-8 it is sent empty and the fonts
    // are still returned.
    if (auto home = sys::get_home_dir(); home && is_valid_utf8(home->string())) home_dir = home->string();
    return CommandResult::with_content(Json{{"fonts", std::move(fonts)}, {"home_dir", std::move(home_dir)}});
}

void register_commands(command_router::HandlerTable& table) {
    table["font.list_system_fonts"] = list_system_fonts;
}

}  // namespace qm::font_cmd
