#include "thelib/fs/file_count.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "thelib/base/debug_text.hpp"
#include "thelib/fs/dir_reader.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::file_count {

namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Failures that mean the entry is not there to count: it was removed between
// the listing and reading it, a link names nothing (or a loop of links), a
// folder became something else. Inside a walk such entries are passed over.
bool is_gone(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// The system's text and the path it concerns.
Error path_error(int err, const std::string& path) {
    return fail(os_error_text(err) + ": " + debug_quote(fs::path(path)));
}

// Depth-first; `ancestors` holds the folders on the way down, so a link that
// leads back above itself is not entered again (it would never end). Entries
// that are neither regular files nor folders (devices, FIFOs, sockets) are
// not counted.
Status walk(const std::string& path, FilesCounter& counter, std::vector<FolderId>& ancestors) {
    const bool selected = ancestors.empty();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (!selected && is_gone(errno)) return {};
        return path_error(errno, path);
    }
    if (S_ISREG(st.st_mode)) {
        std::string ext = file_path::split_file_path(path).ext;
        counter.add_file(is_valid_utf8(ext) ? ext : utf8_lossy(ext), static_cast<uint64_t>(st.st_size));
        return {};
    }
    if (!S_ISDIR(st.st_mode)) return {};
    FolderId id{st.st_dev, st.st_ino};
    for (const auto& a : ancestors) {
        if (a == id) return {};
    }
    DirReader dir(path);
    if (int err = dir.open_error()) {
        if (!selected && is_gone(err)) return {};
        return path_error(err, path);
    }
    counter.dir_quantity += 1;
    ancestors.push_back(id);
    while (auto entry = dir.next()) {
        Status s = walk(join_path_text(path, entry->name), counter, ancestors);
        if (!s) {
            ancestors.pop_back();
            return s;
        }
    }
    ancestors.pop_back();
    if (dir.read_error() != 0) return path_error(dir.read_error(), path);
    counter.file_type_quantity = counter.file_quantity_of_types.size();
    return {};
}

}  // namespace

void FilesCounter::add_file(const std::string& ext, uint64_t size) {
    file_quantity += 1;
    file_size_sum += size;
    file_quantity_of_types[ext] += 1;
    file_size_of_types[ext] += size;
    file_type_quantity = file_quantity_of_types.size();
}

void FilesCounter::add(const FilesCounter& other) {
    dir_quantity += other.dir_quantity;
    file_quantity += other.file_quantity;
    file_size_sum += other.file_size_sum;
    for (const auto& [k, v] : other.file_quantity_of_types) file_quantity_of_types[k] += v;
    for (const auto& [k, v] : other.file_size_of_types) file_size_of_types[k] += v;
    file_type_quantity = file_quantity_of_types.size();
}

Json FilesCounter::to_json() const {
    Json quantities = Json::object();
    for (const auto& [k, v] : file_quantity_of_types) quantities[k] = v;
    Json sizes = Json::object();
    for (const auto& [k, v] : file_size_of_types) sizes[k] = v;
    return Json{{"dir_quantity", dir_quantity},
                {"file_quantity", file_quantity},
                {"file_quantity_of_types", std::move(quantities)},
                {"file_size_of_types", std::move(sizes)},
                {"file_size_sum", file_size_sum},
                {"file_type_quantity", file_type_quantity}};
}

Status count_size_and_quantity(const std::string& path, FilesCounter& counter) {
    std::vector<FolderId> ancestors;
    return walk(path, counter, ancestors);
}

Result<Json> count_in_paths(const std::vector<std::string>& paths) {
    Json report = Json::object();
    FilesCounter total;
    for (const auto& path : paths) {
        FilesCounter counter;
        QM_CHECK(count_size_and_quantity(path, counter));
        report[file_path::get_relative_path_with_home_dir(path)] = counter.to_json();
        total.add(counter);
    }
    report["total"] = total.to_json();
    return report;
}

}  // namespace qm::file_count
