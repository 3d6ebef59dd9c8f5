/*
 * Finds a newer release in a JSON feed and replaces the installation folder with it. check()
 * fetches the feed and fills a Release, which the caller hands to install(); installation_of()
 * derives the folder to replace from the program's path. install() goes through download,
 * signature check, unpacking, a look for the program and the swap, in that order, and stops at the
 * first failure. Until the swap it works in the download folder and a staging folder, so an
 * earlier failure leaves the installation as it was.
 */
#include "thelib/net/self_update.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "thelib/base/base64.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/version.hpp"
#include "thelib/net/download.hpp"

namespace qm::self_update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "project::thelib::self_update";
// 1 MiB; get_text() fails on a larger feed.
constexpr size_t kMaxFeedBytes = 1 << 20;

// The scheme alone is refused, and so is one in capitals, as the comparison is exact.
bool is_https(std::string_view url) { return url.substr(0, 8) == "https://" && url.size() > 8; }

std::string text_member(const Json& object, const char* key) {
    auto it = object.find(key);
    // A missing member and one of another type both give "". For the url that fails is_https(),
    // and for the signature install() refuses it.
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The feed's signature is the signature file's text or its Base64.
std::string signature_text(const std::string& value) {
    if (value.rfind("untrusted comment:", 0) == 0) return value;
    auto decoded = base64::decode(value);
    // Text that is neither form is passed on unchanged; verify_file() then rejects it for its
    // format.
    return decoded ? *decoded : value;
}

Status check_writable(const fs::path& installation) {
    // The parent must be writable because the staging folder is made there and the swap renames
    // inside it. The installation itself must be too, since it moves to another parent and its
    // contents are deleted afterwards.
    for (const fs::path& folder : {installation.parent_path(), installation}) {
        if (::access(folder.c_str(), W_OK) != 0)
            return fail("Cannot install the update: the installation folder " + debug_quote(installation.string()) +
                        " is not writable (" + debug_quote(folder.string()) + ": " + os_error_text(errno) + ")");
    }
    return {};
}

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// An entry's name made safe: relative, no ".." part, "./" dropped.
Result<std::string> entry_name(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    // A missing name becomes empty and is refused below. So is an entry named just "./", which has
    // nothing left once the prefix is dropped.
    std::string name = raw ? raw : "";
    while (name.rfind("./", 0) == 0) name.erase(0, 2);
    if (name.empty() || name.front() == '/') return fail("The update archive holds an entry outside its folder: " + debug_quote(name));
    // Whole path parts are compared: "a/../b" is refused, while "a..b" is an ordinary name.
    for (const auto& part : fs::path(name))
        if (part == "..") return fail("The update archive holds an entry outside its folder: " + debug_quote(name));
    return name;
}

// Unpacks the tar.gz `archive_path` into `folder` (whose path holds no
// link). Only folders, files and links are made; permission bits beyond
// rwx are dropped; an entry never lands outside `folder` or through a link.
Status unpack(const fs::path& archive_path, const fs::path& folder) {
    std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // The symlink option makes libarchive refuse a path that passes through a link, and this
    // covers the parts of `folder` too, hence the rule that its path holds none. Absolute paths
    // must stay allowed, because each entry is given its full path below.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    // Must be given the handle whose call failed, as each keeps its own error text.
    auto broken = [](archive* a) {
        const char* text = archive_error_string(a);
        return fail(std::string("The update archive cannot be unpacked: ") + (text ? text : "unknown error"));
    };
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) return broken(in.get());
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        // Warnings stop the unpacking as well, so a doubtful archive is not half accepted.
        if (rc != ARCHIVE_OK) return broken(in.get());
        QM_TRY(std::string name, entry_name(entry));
        auto type = archive_entry_filetype(entry);
        // A hard link can carry the type of a regular file, so it is tested apart. It names a
        // second path, which entry_name() has not looked at.
        if ((type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) || archive_entry_hardlink(entry))
            return fail("The update archive holds an entry that is not a file, folder or link: " + debug_quote(name));
        archive_entry_set_pathname(entry, (folder / name).c_str());
        // Mode 04755 becomes 0755: the set-user-id bit goes and the program stays executable.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return broken(out.get());
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        // Blocks come with their offset, so the gaps of a sparse file stay in place. An entry
        // without data ends the loop at once.
        while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return broken(out.get());
        }
        // The loop also ends on a read error; only the end of the entry's data lets the work go
        // on.
        if (rc != ARCHIVE_EOF) return broken(in.get());
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return broken(out.get());
    }
    // Closing sets what libarchive put off, such as the times and permissions of folders. The
    // deleter would close too, but its errors would be lost.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return broken(out.get());
    return {};
}

// The new installation folder inside the staging folder must hold the program.
Status check_unpacked(const fs::path& top) {
    struct stat st {};
    fs::path program = top / kProgram;
    // lstat does not follow a link, so a link in the program's place is refused, as is a file its
    // owner may not execute.
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return fail(std::string("The update archive holds no program ") + kTopFolder + "/" + kProgram);
    return {};
}

// Puts `fresh` at `installation` and the old installation at `fresh`: one
// exchange where the file system has it, else two renames (the first undone
// when the second fails).
Status swap_in(const fs::path& fresh, const fs::path& installation) {
    // The exchange is atomic: a folder stands at `installation` at every moment. Both paths must
    // exist and lie on one file system.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installation.c_str(), RENAME_EXCHANGE) == 0) return {};
    // These two errors mean that the file system or the kernel lacks the exchange. Another error
    // is a real failure, and nothing has moved.
    if (errno != EINVAL && errno != ENOSYS) return fail("Cannot swap in the update: " + os_error_text(errno));
    // Inside the staging folder, so that install() deletes the old installation along with it. It
    // has to move away first, as a rename cannot replace a folder that is not empty.
    fs::path old = fresh.parent_path() / "previous";
    if (::rename(installation.c_str(), old.c_str()) != 0) return fail("Cannot swap in the update: " + os_error_text(errno));
    if (::rename(fresh.c_str(), installation.c_str()) != 0) {
        // Kept now because the rename back may overwrite errno.
        int error = errno;
        ::rename(old.c_str(), installation.c_str());
        return fail("Cannot swap in the update: " + os_error_text(error));
    }
    return {};
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    // The error_code form does not throw, and a path that does not exist is no error. A failed
    // removal is logged and does not change the caller's result.
    fs::remove_all(path, ec);
    if (ec) LOG_WARN(kTarget, "Cannot remove {}: {}", debug_quote(path.string()), os_error_text(ec));
}

}  // namespace

Result<std::optional<Release>> check(const std::string& feed_url, const std::string& current,
                                     const http::ClientOptions& client) {
    if (!is_https(feed_url)) return fail("The update feed must be an https address: " + feed_url);
    LOG_INFO(kTarget, "Checking for updates: {}", feed_url);
    QM_TRY(std::string text, http::get_text(feed_url, client, kMaxFeedBytes));
    auto feed = parse_json(text);
    if (!feed || !feed->is_object()) return fail("The update feed is not a JSON object: " + feed_url);
    Release release;
    release.version = text_member(*feed, "version");
    // Three outcomes: no value is an error, false means no update, true goes on. An equal version
    // is not newer.
    auto newer = version::compare_semver(release.version, ">", current);
    if (!newer) return fail("The update feed's version is not a version: " + debug_quote(release.version));
    // Comes before the platform lookup, so a feed without a build for this platform is an error
    // only when its version is newer.
    if (!*newer) {
        LOG_INFO(kTarget, "No update: the feed's version {} is not newer than {}", release.version, current);
        return std::optional<Release>();
    }
    // Kept as JSON, not turned into text, so that notes by language reach update_info() whole.
    release.notes = feed->contains("notes") ? feed->at("notes") : Json("");
    release.date = text_member(*feed, "pub_date");
    const Json* platform = nullptr;
    if (auto it = feed->find("platforms"); it != feed->end() && it->is_object()) {
        // Points into `feed`, which lives until the function returns.
        if (auto p = it->find(kPlatformKey); p != it->end() && p->is_object()) platform = &*p;
    }
    if (!platform) return fail(std::string("The update feed has no release for ") + kPlatformKey);
    release.url = text_member(*platform, "url");
    release.signature = signature_text(text_member(*platform, "signature"));
    if (!is_https(release.url)) return fail("The update's address must be an https address: " + release.url);
    LOG_INFO(kTarget, "Update found: {} (running {})", release.version, current);
    return std::optional<Release>(std::move(release));
}

Json update_info(const Release& release, const std::string& current) {
    return Json{{"available", true},
                {"version", release.version},
                {"body", release.notes},
                {"date", release.date},
                {"currentVersion", current}};
}

Result<fs::path> installation_of(const fs::path& exe) {
    // Works on the path's text: /opt/quillmarsh/bin/quillmarsh gives /opt/quillmarsh. The checks
    // below then ask for the "bin" part and the resources folder.
    fs::path folder = exe.parent_path().parent_path();
    std::error_code ec;
    if (exe.parent_path().filename() != "bin" || !fs::is_directory(folder / "Resources" / "resources", ec))
        return fail("This copy of Quillmarsh is not an installation that can update itself: " +
                    debug_quote(exe.string()));
    return folder;
}

Status install(const Release& release, const InstallOptions& options) {
    const fs::path& installation = options.installation;
    // This and the signature test come before the download, so an update that cannot succeed costs
    // no traffic.
    QM_CHECK(check_writable(installation));
    if (release.signature.empty()) return fail("The update has no signature; it is not installed");

    // Version 1.2.0 gives quillmarsh-1.2.0-linux-x86_64.tar.gz.
    fs::path archive = options.download_dir / ("quillmarsh-" + release.version + "-" + kPlatformKey + ".tar.gz");
    QM_CHECK(download::download_file(options.client, release.url, archive, false, {}));
    auto verified = minisign::verify_file(options.key, release.signature, archive);
    if (!verified) {
        // An archive that failed the check is not left in the download folder.
        remove_quietly(archive);
        return fail("The update's signature is not valid, it is not installed: " + verified.error());
    }
    LOG_INFO(kTarget, "Update signature verified: {}", *verified);

    // Beside the installation, so that the swap is a rename on one file system.
    std::error_code ec;
    // Resolves links in the parent's path, because unpack() refuses to write through one.
    fs::path parent = fs::canonical(installation.parent_path(), ec);
    if (ec) return fail("Cannot install the update: " + os_error_text(ec));
    // For /opt/quillmarsh the pattern is /opt/.quillmarsh.update-XXXXXX; mkdtemp writes the chosen
    // name over the six X in this same string.
    std::string pattern = (parent / ("." + installation.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return fail("Cannot make the staging folder: " + os_error_text(errno));
    fs::path staging = pattern;
    // The folder swapped in comes from the archive with its own permissions. The staging folder
    // around it is open to its owner only.
    fs::path fresh = staging / kTopFolder;
    // Each step runs only if the one before succeeded. There is no early return, so both removals
    // below are reached either way.
    Status done = unpack(archive, staging);
    if (done) done = check_unpacked(fresh);
    if (done) done = swap_in(fresh, installation);
    remove_quietly(staging);  // the old installation after a swap
    remove_quietly(archive);
    if (!done) return done;
    LOG_INFO(kTarget, "Update {} installed into {}", release.version, debug_quote(installation.string()));
    return {};
}

}  // namespace qm::self_update
