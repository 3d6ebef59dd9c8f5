#include "commands/updater_cmd.hpp"

#include "app/app_settings.hpp"
#include "app/resource.hpp"
#include "commands/http_cmd.hpp"
#include "commands/utils.hpp"
#include "commands/zip_cmd.hpp"
#include "config/init.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/net/minisign.hpp"

namespace qm::updater_cmd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::commands::updater_cmd";

// One download into a file, answered as a status.
Status fetch(const std::string& url, const fs::path& file) {
    Json request = {{"output_file", file.string()}, {"resume", false}, {"url", url}};
    QM_TRY(CommandResult downloaded, http_cmd::download_file(request));
    if (downloaded.status != "ok") return fail(downloaded.message);
    return {};
}

// What tells the catalogue and the translations apart. `name` is the
// archive's top folder and the stem of every file of the flow.
struct ContentKind {
    const char* name;
    const char* manifest_path;
    const char* missing_url;
    const char* updated;
    Result<fs::path> (*target_dir)();
};

const ContentKind kFunctions{"functions", "/res/functions/for-app-", "Invalid functions.json, missing url",
                             "Functions updated", resource::get_function_dir_in_app_data};
const ContentKind kI18n{"i18n", "/res/i18n/for-app-", "Invalid i18n.json, missing url", "I18N translations updated",
                        resource::get_i18n_dir_in_app_data};

// The trimmed content of the folder's version.txt; "0" without one.
Result<std::string> installed_version(const fs::path& dir) {
    const fs::path file = dir / "version.txt";
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::string("0");
    QM_TRY(std::string text, read_whole_file(file, kSmallTextFile));
    return unicode::trim(text);
}

// The trusted comment the publisher signs a content archive with: it ties
// the archive to its kind, the application's version folder and the version
// the manifest announces, so no other signed archive (an older one, the
// other kind's, another version folder's) can be passed off as this one.
std::string signed_comment(const ContentKind& kind, const std::string& version) {
    return fmt::format("quillmarsh-content kind={} folder={} version={}", kind.name, config::get_app_ver_dirname(), version);
}

// The archive must carry the publisher's signature (the file "<url>.minisig")
// for this kind, version folder and `version` before any of it is unpacked.
Status verify_archive(const ContentKind& kind, const std::string& version, const std::string& url,
                      const fs::path& archive) {
    fs::path signature = archive;
    signature += ".minisig";
    auto checked = [&]() -> Status {
        QM_CHECK(fetch(url + ".minisig", signature));
        QM_TRY(std::string text, read_whole_file(signature, kSmallTextFile));
        QM_TRY(minisign::PublicKey key, minisign::parse_public_key(app_settings::content_public_key()));
        QM_TRY(std::string comment, minisign::verify_file(key, text, archive));
        const std::string wanted = signed_comment(kind, version);
        if (comment != wanted) {
            return fail(fmt::format("it is signed as {}, not as {}", debug_quote(comment), debug_quote(wanted)));
        }
        LOG_INFO(kTarget, "The {} archive's signature is verified: {}", kind.name, comment);
        return {};
    }();
    std::error_code ec;
    fs::remove(signature, ec);
    if (checked.ok()) return {};
    fs::remove(archive, ec);  // never left where it might be taken for a checked one
    std::string text = fmt::format("The {} archive failed its signature check: {}", kind.name, checked.error());
    LOG_ERROR(kTarget, "{}", text);
    return fail(std::move(text));
}

// Puts the unpacked folder in place of the target. The old folder is moved
// aside first and removed only once the new one is in place; when the swap
// fails, the old folder is put back and the update fails.
Status swap_in(const ContentKind& kind, const fs::path& unpacked, const fs::path& target) {
    std::error_code ec;
    const fs::path parent = target.parent_path();
    if (parent.empty()) return fail("Failed to get the parent dir of the target dir");
    fs::create_directories(parent, ec);
    if (ec) LOG_ERROR(kTarget, "Failed to create the {} directory: {}", kind.name, os_error_text(ec));

    fs::path aside = parent / ("." + target.filename().string() + ".old");
    fs::remove_all(aside, ec);
    const bool had_old = fs::exists(target, ec);
    if (had_old) {
        fs::rename(target, aside, ec);
        if (ec) {
            std::string text = fmt::format("Failed to remove the existing {} directory: {}", kind.name, os_error_text(ec));
            LOG_ERROR(kTarget, "{}", text);
            return fail(std::move(text));
        }
    }
    fs::rename(unpacked, target, ec);
    if (ec) {
        std::string text = fmt::format("Failed to rename dir: from {} to {}. Error: {}", debug_quote(unpacked),
                                       debug_quote(target), os_error_debug(ec.value()));
        LOG_ERROR(kTarget, "{}", text);
        std::error_code back;
        if (had_old) fs::rename(aside, target, back);
        return fail(std::move(text));
    }
    if (had_old) {
        fs::remove_all(aside, ec);
        if (ec) LOG_ERROR(kTarget, "Failed to remove the existing {} directory: {}", kind.name, os_error_text(ec));
    }
    return {};
}

CommandResult answer(const char* status, std::string message, const std::string& version) {
    CommandResult result;
    result.status = status;
    result.message = std::move(message);
    result.content = version;
    return result;
}

Result<CommandResult> update_content(const ContentKind& kind) {
    QM_TRY(fs::path target, kind.target_dir());
    QM_TRY(fs::path data, resource::get_app_data_dir());
    const fs::path downloads = data / "downloads";

    const std::string manifest_url = app_settings::release_server() + kind.manifest_path + config::get_app_ver_dirname() + ".json";
    LOG_INFO(kTarget, "check {} from: {}", kind.name, manifest_url);
    const fs::path manifest_file = downloads / fmt::format("latest-{}.json", kind.name);
    if (!is_valid_utf8(manifest_file.native())) return fail("Failed to get the latest data file path");
    QM_CHECK(fetch(manifest_url, manifest_file));
    auto manifest_text = read_whole_file(manifest_file, kJsonFile);
    if (manifest_text.ok() && !is_valid_utf8(*manifest_text)) manifest_text = fail("stream did not contain valid UTF-8");
    if (!manifest_text.ok())
        return fail(fmt::format("Failed to read the latest data file: {}, Error:{}", manifest_file.string(), manifest_text.error()));
    auto manifest = parse_json(*manifest_text);
    if (!manifest.ok()) return fail("Failed to parse the data json: " + manifest.error());
    const Json* version = manifest->is_object() && manifest->contains("version") ? &(*manifest)["version"] : nullptr;
    const std::string remote = version && version->is_string() ? version->get<std::string>() : "0";
    LOG_INFO(kTarget, "found remote version: {}", remote);

    QM_TRY(std::string installed, installed_version(target));
    if (!(remote > installed)) {  // compared as texts, byte by byte
        LOG_INFO(kTarget, "It's already the latest version: {}", installed);
        return answer("ignored", "It's already the latest version", installed);
    }
    LOG_INFO(kTarget, "Update the {} to version: {}", kind.name, remote);
    const Json* url = manifest->contains("url") ? &(*manifest)["url"] : nullptr;
    if (!url || !url->is_string()) return fail(kind.missing_url);

    const fs::path archive = downloads / fmt::format("{}.zip", kind.name);
    if (!is_valid_utf8(archive.native())) return fail("Failed to get the destination file path");
    QM_CHECK(fetch(url->get<std::string>(), archive));
    QM_CHECK(verify_archive(kind, remote, url->get<std::string>(), archive));

    const fs::path unpack = downloads / fmt::format("{}_new", kind.name);
    if (!is_valid_utf8(unpack.native())) return fail("Failed to get the unzipped directory path");
    std::error_code ec;
    fs::remove_all(unpack, ec);
    if (!ec) fs::create_directories(unpack, ec);
    if (ec) return fail(os_error_text(ec));  // never unpack over a stale folder's files
    Json request = {{"input_file", archive.string()}, {"output_dir", unpack.string()}};
    auto unzipped = zip_cmd::unzip_file(request);
    if (!unzipped.ok() || unzipped->status != "ok") {
        std::string text = unzipped.ok() ? unzipped->message : unzipped.error();
        LOG_ERROR(kTarget, "Failed to unzip the {}.zip: {}", kind.name, text);
        return fail(std::move(text));
    }

    // The archive must hold its top folder before the installed one is touched.
    const fs::path top = unpack / kind.name;
    Status swapped = fs::is_directory(top, ec)
                         ? swap_in(kind, top, target)
                         : Status(fail(fmt::format("The {0} archive holds no top folder \"{0}\"", kind.name)));
    fs::remove(archive, ec);
    std::error_code removed;
    fs::remove_all(unpack, removed);
    if (!swapped.ok()) return std::move(swapped).take_error();
    if (ec) return fail(os_error_text(ec));
    if (removed) return fail(os_error_text(removed));

    auto now = installed_version(target);
    if (!now.ok()) LOG_ERROR(kTarget, "Failed to read the version file: {}", (target / "version.txt").string());
    return answer("ok", kind.updated, now.ok() ? *now : "0");
}

}  // namespace

Result<CommandResult> download_app_windows_installer(const Json& params) {
    QM_TRY(std::string v, required_name_param(params, "version"));
    std::string url = app_settings::release_server() + "/app/v" + v + "/Quillmarsh_" + v + "_x64-setup.exe";
    QM_TRY(fs::path data, resource::get_app_data_dir());
    LOG_INFO(kTarget, "download windows installer from: {}", url);
    fs::path installer = data / "downloads" / "quillmarsh-installer.exe";
    if (!is_valid_utf8(installer.native())) return fail("Failed to get the installer file path");
    QM_CHECK(fetch(url, installer));
    CommandResult result;
    result.message = "Installer downloaded";
    result.content = installer.string();
    return result;
}

Result<CommandResult> update_functions(const Json&) { return update_content(kFunctions); }

Result<CommandResult> update_i18n(const Json&) { return update_content(kI18n); }

void register_commands(command_router::HandlerTable& table) {
    table["updater.download_app_windows_installer"] = download_app_windows_installer;
    table["updater.update_functions"] = update_functions;
    table["updater.update_i18n"] = update_i18n;
}

}  // namespace qm::updater_cmd
