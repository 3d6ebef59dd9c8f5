/*
 * Splits a path into folder, stem and extension by its text alone, without asking the file system.
 * The whole path is stripped of its tail first, then cut at the last slash, and the folder part is
 * stripped again.
 */
#include "thelib/file_path.hpp"

namespace qm::file_path {

namespace {

// Drops trailing separators and "." components ("a/b/./" -> "a/b"), keeping
// a lone root "/" and a leading ".".
std::string strip_tail(std::string s) {
    for (;;) {
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        // Removing the dot exposes a slash again, hence another round: "a/b/." becomes "a/b/",
        // then "a/b".
        if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
            s.pop_back();
            continue;
        }
        return s;
    }
}

}  // namespace

SplitPath split_file_path(const std::string& path) {
    SplitPath out;
    std::string s = strip_tail(path);
    if (s.empty() || s == "/" || s == ".") return out;
    size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (slash != std::string::npos) {
        std::string prefix = s.substr(0, slash + 1);
        bool rooted = prefix.front() == '/';
        prefix = strip_tail(prefix);
        if (prefix == "/" || prefix.empty()) prefix = rooted ? "/" : "";
        out.dir = prefix;
    }
    // ".." is no file name: "a/.." gives only the folder "a".
    if (name == "..") return out;
    size_t dot = name.rfind('.');
    // A leading dot belongs to the stem, so ".profile" has no extension; "a.tar.gz" splits into
    // "a.tar" and "gz".
    if (dot == std::string::npos || dot == 0) {
        out.stem = name;
    } else {
        out.stem = name.substr(0, dot);
        out.ext = name.substr(dot + 1);
    }
    return out;
}

}  // namespace qm::file_path
