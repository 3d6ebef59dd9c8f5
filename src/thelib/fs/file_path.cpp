/*
 * Paths are treated here in two ways: as plain text, cut at separators without touching the disk,
 * and as starting points for walks through folders. The textual helpers rest on last_component,
 * which first strips trailing separators. Both folder walks, walk_dir and count_dir, follow links
 * and remember folders by device and inode, so a cycle of links comes to an end.
 * get_all_extensions runs the extension walk first and then counts again just those paths that
 * this walk did not cover in full.
 */
#include "thelib/fs/file_path.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <climits>
#include <fmt/format.h>

#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/base/unicode.hpp"
#include "thelib/fs/dir_reader.hpp"
#include "thelib/process/sys.hpp"

namespace qm::file_path {

namespace fs = std::filesystem;

namespace {

// The log target under which get_all_extensions reports its input.
constexpr const char* kTarget = "project::thelib::file_path";

// Drops trailing separators and "." components ("a/b/./" -> "a/b"), keeping
// a lone root "/" and a leading ".".
std::string strip_tail(std::string s) {
    // The steps feed each other: dropping the dot of "/." leaves a slash for the next round, so
    // "a/b/./" goes to "a/b/.", "a/b/" and "a/b". A trailing ".." does not end in "/." and stays.
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
            s.pop_back();
            continue;
        }
        return s;
    }
}

// The result of last_component, where a missing parent and an empty parent mean different things.
struct LastComponent {
    std::string parent;
    std::string name;  // empty when there is no file name
    // False only for the empty text and the root. A bare name such as "a.txt" has a parent, the
    // current folder, which is written as empty text.
    bool has_parent = false;
};

// Cuts at the last slash left after stripping: "/a//b/" becomes "/a//b", which gives the name "b"
// and the parent "/a".
LastComponent last_component(const std::string& path) {
    LastComponent out;
    std::string s = strip_tail(path);
    if (s.empty() || s == "/") return out;
    out.has_parent = true;
    if (s == ".") return out;
    size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (slash != std::string::npos) {
        std::string prefix = s.substr(0, slash + 1);
        bool rooted = prefix.front() == '/';
        prefix = strip_tail(prefix);
        if (prefix == "/" || prefix.empty()) prefix = rooted ? "/" : "";
        out.parent = prefix;
    }
    // ".." stands for another folder and is no name of its own, so "a/.." yields the parent "a"
    // and an empty name.
    if (name != "..") out.name = name;
    return out;
}

bool exists_following_links(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A single non-ASCII byte sends the whole text to the Unicode routine; plain ASCII is lowered by
// hand, which keeps the locale out of it.
std::string lower_ext(const std::string& ext) {
    for (unsigned char c : ext) {
        if (c >= 0x80) return unicode::to_lower(ext);
    }
    std::string out = ext;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Identity of a folder, to enter each one once per walk.
struct DirId {
    dev_t dev;
    ino_t ino;
    // Inode numbers are unique only within one device, so the device is compared first and the
    // inode decides among equals.
    bool operator<(const DirId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
using Visited = std::set<DirId>;

// The type of an entry, links followed: DT_REG, DT_DIR or DT_UNKNOWN for
// anything else; st is filled when a status had to be read.
int entry_kind(const DirReader& dir, const DirReader::Entry& e, struct stat& st, bool& have_stat, int& err) {
    have_stat = false;
    err = 0;
    // A regular file needs no status call, so st stays unfilled here. A folder does get one,
    // although its type is known, because the walks need its device and inode for Visited.
    if (e.type == DT_REG) return DT_REG;
    // Sockets, pipes and devices are dismissed by type alone. DT_UNKNOWN goes on to the status
    // call, since some file systems do not report entry types.
    if (e.type != DT_DIR && e.type != DT_LNK && e.type != DT_UNKNOWN) return DT_UNKNOWN;
    if ((err = dir.stat_entry(e.name, st, true)) != 0) return DT_UNKNOWN;
    have_stat = true;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    return DT_UNKNOWN;
}

// The extension of a bare file name, as split_file_path gives it.
std::string_view ext_of_name(std::string_view name) {
    // A leading dot starts a hidden name, not an extension: ".bashrc" gives nothing, "a.tar.gz"
    // gives "gz".
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// One extension walk. Beside the extensions it counts files and folders the
// way count_files_and_dirs does; `exact` stays true only while nothing that
// count would have seen was left out, so the count need not list again.
struct Walk {
    // Shared with the caller and carried from path to path, so a limit on it spans the whole
    // selection; counts starts at zero for each Walk.
    uint32_t& counter;
    std::set<std::string>& extensions;
    FileDirCounts counts;
    bool exact = true;

    // The cap is on distinct extensions in the shared set, so a set filled by one path also stops
    // the walks of later ones.
    bool full() const { return extensions.size() >= kMaxExtensions; }
    void add_file(std::string_view ext) {
        ++counter;
        ++counts.files;
        if (!ext.empty()) extensions.insert(lower_ext(std::string(ext)));
    }
};

// st must be the status of path itself, since it supplies the identity. A folder met again is left
// without clearing exact, because count_dir skips repeats in the same way.
Status walk_dir(const std::string& path, const struct stat& st, Walk& w, Visited& visited) {
    if (!visited.insert(DirId{st.st_dev, st.st_ino}).second) return {};
    // Counted before it is opened, as in count_dir, so an unreadable folder still counts as one.
    ++w.counts.dirs;
    DirReader dir(path);
    if (dir.open_error()) {
        w.exact = false;
        return fail(os_error_text(dir.open_error()));
    }
    while (auto e = dir.next()) {
        // Tested before each entry. The return is a success, so the calling levels go on and stop
        // at their own next test.
        if (w.full()) {
            w.exact = false;
            return {};
        }
        if (!is_valid_utf8(e->name)) {
            // count_dir does not look at the encoding of names and would count this entry, so the
            // two tallies may now differ.
            w.exact = false;
            continue;
        }
        struct stat cst {};
        bool have_stat;
        int err;
        int kind = entry_kind(dir, *e, cst, have_stat, err);
        // exact can stay true: count_dir sees DT_UNKNOWN for the same entry and counts nothing
        // either.
        if (err) continue;  // a status that cannot be read is passed over
        if (kind == DT_REG) {
            w.add_file(ext_of_name(e->name));
        } else if (kind == DT_DIR) {
            // A failure below ends the walk of the whole path. exact was already cleared where it
            // arose, so the partial counts are not used.
            QM_CHECK(walk_dir(join_path_text(path, e->name), cst, w, visited));
        }
    }
    if (dir.read_error()) {
        w.exact = false;
        return fail(os_error_text(dir.read_error()));
    }
    return {};
}

// A path whose status cannot be read is a success with zero counts, which matches
// count_files_and_dirs. Each call starts with an empty Visited, so a folder reachable from two
// selected paths is entered once for each.
Status walk_path(const std::string& path, Walk& w) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (w.full()) {
        w.exact = false;
        return {};
    }
    if (S_ISREG(st.st_mode)) w.add_file(split_file_path(path).ext);
    if (!S_ISDIR(st.st_mode)) return {};
    Visited visited;
    return walk_dir(path, st, w, visited);
}

// The tokens only tell one from several, so once both totals reach 2 further counting changes none
// of them. With 1 file and 5 folders the count must still go on.
bool both_bulk(uint64_t files, uint64_t dirs) { return files >= 2 && dirs >= 2; }

// Adds to totals shared by all levels of the recursion and by earlier paths, so the early stop
// applies across the selection. Errors end the listing of a folder quietly, keeping what was
// counted.
void count_dir(const std::string& path, const struct stat& st, uint64_t& files, uint64_t& dirs, Visited& visited) {
    if (!visited.insert(DirId{st.st_dev, st.st_ino}).second) return;
    ++dirs;
    DirReader dir(path);
    if (dir.open_error()) return;
    while (auto e = dir.next()) {
        if (both_bulk(files, dirs)) return;
        struct stat cst {};
        bool have_stat;
        int err;
        int kind = entry_kind(dir, *e, cst, have_stat, err);
        if (kind == DT_REG) {
            ++files;
        } else if (kind == DT_DIR) {
            count_dir(join_path_text(path, e->name), cst, files, dirs, visited);
        }
    }
}

}  // namespace

// "/a/b.tar.gz" gives "/a", "b.tar" and "gz"; ".bashrc" is all stem. For "a/.." only dir is
// filled.
SplitPath split_file_path(const std::string& path) {
    SplitPath out;
    LastComponent last = last_component(path);
    out.dir = std::move(last.parent);
    const std::string& name = last.name;
    if (name.empty()) return out;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        out.stem = name;
    } else {
        out.stem = name.substr(0, dot);
        out.ext = name.substr(dot + 1);
    }
    return out;
}

// The parts are views into path, so its text must outlive them. At least one part comes back, even
// for empty text.
std::vector<std::string_view> path_parts(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = path.find_first_of(separators, start);
        if (end == std::string_view::npos) {
            parts.push_back(path.substr(start));
            return parts;
        }
        parts.push_back(path.substr(start, end - start));
        // After a final separator start equals the size, where substr is still valid and yields
        // the closing empty part.
        start = end + 1;
    }
}

std::string file_name_of(const std::string& path) { return last_component(path).name; }

std::string home_dir_text() {
    auto home = sys::get_home_dir();
    if (!home) return {};
    // Trailing slashes are trimmed next, because get_relative_path_with_home_dir expects a slash
    // in the path right after the home text.
    std::string h = utf8_lossy(home->native());
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
}

std::string get_relative_path_with_home_dir(const std::string& path) {
    std::string home = home_dir_text();
    if (home.empty() || path.empty()) return path;
    // The general test below needs a slash after the home text, which "/" already contains, so a
    // root home is handled apart: "/etc" becomes "~/etc".
    if (home == "/") return path.front() == '/' ? "~" + path : path;
    if (path == home) return "~";
    // The slash test keeps "/home/user2" from being taken for something inside "/home/user".
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/') {
        return "~" + path.substr(home.size());
    }
    return path;
}

std::string get_absolute_path_with_home_dir(const std::string& path) {
    if (path.rfind("~/", 0) != 0) return path;
    std::string home = home_dir_text();
    if (home.empty()) return path;
    // Without this "~/etc" would become "//etc", since the slash after the tilde is kept.
    if (home == "/") home.clear();
    return home + path.substr(1);
}

Status make_parent_dirs(const fs::path& path) {
    LastComponent last = last_component(path.native());
    if (!last.has_parent) return fail("Failed to get parent dir");
    // The parent of a bare name is the current folder, so there is nothing to create.
    if (last.parent.empty()) return {};
    std::error_code ec;
    fs::create_directories(last.parent, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

// Each override replaces one part independently: "/d/a.txt" with the extension "png" tries
// "/d/a.png", then "/d/a-1.png". An empty extension override removes the dot as well.
Result<std::string> get_unique_filepath(const std::string& path, const std::optional<std::string>& stem_override,
                                        const std::optional<std::string>& ext_override) {
    SplitPath parts = split_file_path(path);
    const std::string& stem = stem_override ? *stem_override : parts.stem;
    const std::string& ext = ext_override ? *ext_override : parts.ext;
    // A name's own trailing dot is an empty extension and stays ("ends.with.dot."
    // gives "ends.with.dot-1."); only a name without any extension gets no dot.
    const std::string name = file_name_of(path);
    const size_t dot = name.rfind('.');
    const bool dotted = ext_override ? !ext_override->empty() : dot != std::string::npos && dot != 0;
    const std::string suffix = dotted ? "." + ext : std::string();
    auto candidate = [&](const std::string& name) {
        return parts.dir.empty() ? name : join_path_text(parts.dir, name);
    };
    std::string first = candidate(stem + suffix);
    if (!exists_following_links(first)) return first;
    // The bound stays one below the largest int32_t, so the last increment cannot overflow.
    for (int32_t n = 1; n < INT32_MAX; ++n) {
        std::string next = candidate(fmt::format("{}-{}{}", stem, n, suffix));
        if (!exists_following_links(next)) return next;
    }
    return fail("No unused file name for " + path);
}

Result<std::string> new_temp_file_path(const fs::path& dir, const std::string& ext) {
    unsigned char b[16];
    // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so the loop
    // continues from what has arrived.
    for (size_t got = 0; got < sizeof b;) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        got += static_cast<size_t>(n);
    }
    // These two bytes carry the UUID version and variant: 0xA7 becomes 0x47 for version 4, and
    // 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string uuid;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += fmt::format("{:02x}", b[i]);
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(os_error_text(ec));
    std::string joined = join_path_text(dir.native(), uuid + "." + ext);
    if (!is_valid_utf8(joined)) return fail("Failed to get temporary file path");
    return joined;
}

std::vector<std::string> get_sub_dirnames(const fs::path& dir) {
    std::vector<std::string> names;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return names;
    DirReader reader(dir.native());
    while (auto e = reader.next()) {
        struct stat cst {};
        // The status is read for each entry with links followed, so a link to a folder passes and
        // a dangling one is skipped.
        if (reader.stat_entry(e->name, cst, true) != 0 || !S_ISDIR(cst.st_mode)) continue;
        if (!is_valid_utf8(e->name)) continue;
        names.emplace_back(e->name);
    }
    return names;
}

// Adds to file_counter and extensions rather than resetting them; the counts kept by the Walk are
// dropped.
Status get_all_ext_handle_a_path(const std::string& path, uint32_t& file_counter, std::set<std::string>& extensions) {
    Walk w{file_counter, extensions};
    return walk_path(path, w);
}

namespace count_files_and_dirs_to_check_bulk {

// Continues from the totals passed in, which lets get_all_extensions add to what its walk has
// already counted. Paths that cannot be read add nothing.
void count_files_and_dirs(const std::vector<std::string>& paths, uint64_t& file_count, uint64_t& dir_count) {
    for (const auto& path : paths) {
        if (both_bulk(file_count, dir_count)) return;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Visited visited;
            count_dir(path, st, file_count, dir_count, visited);
        } else if (S_ISREG(st.st_mode)) {
            ++file_count;
        }
    }
}

}  // namespace count_files_and_dirs_to_check_bulk

std::set<std::string> get_all_extensions(const std::set<std::string>& paths, uint32_t limit_walk_file,
                                         FileDirCounts* counts) {
    // The list of paths is rendered only if the message will be written.
    if (log::enabled(log::Level::Debug, kTarget)) {
        std::string rendered;
        for (const auto& p : paths) rendered += (rendered.empty() ? "" : ", ") + debug_quote(p);
        LOG_DEBUG(kTarget, "get_all_extensions for paths: {{{}}}. limit_walk_file: {}", rendered, limit_walk_file);
    }
    std::set<std::string> extensions;
    uint32_t counter = 0;
    // Counts of paths walked in full are taken from the walk; the rest are
    // counted by listing them again.
    uint64_t files = 0, dirs = 0;
    std::vector<std::string> recount;
    bool walking = true;
    for (const auto& path : paths) {
        if (!walking) {
            recount.push_back(path);
            continue;
        }
        Walk w{counter, extensions};
        (void)walk_path(path, w);  // an error ends this path's walk only
        if (w.exact) {
            files += w.counts.files;
            dirs += w.counts.dirs;
        } else {
            // The partial counts of this walk are discarded, otherwise its files would be counted
            // twice.
            recount.push_back(path);
        }
        // The limit is tested between paths, not inside one: with a limit of 500, a first path of
        // 800 files is walked to its end and the next goes straight to the recount.
        walking = counter < limit_walk_file;
    }
    // A file name cannot contain a slash, so these tokens never collide with an extension. They
    // are added after the walks and so take no room from the cap.
    if (paths.size() > 1) extensions.insert("/paths");
    count_files_and_dirs_to_check_bulk::count_files_and_dirs(recount, files, dirs);
    if (files == 1) extensions.insert("/file");
    if (files > 1) extensions.insert("/files");
    if (dirs == 1) extensions.insert("/dir");
    if (dirs > 1) extensions.insert("/dirs");
    // After a recount these may be lower bounds, since counting stops once both have reached 2.
    if (counts) *counts = {files, dirs};
    return extensions;
}

}  // namespace qm::file_path
