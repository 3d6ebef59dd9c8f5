/*
 * Publishes the user's PATH through one shared future and uses it to find programs and build their
 * environment. begin_finding stores the future before its thread starts, so a path() call made
 * afterwards waits for the answer. Without a begun finding, path() reads the inherited PATH
 * directly.
 */
#include "thelib/process/user_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "thelib/base/debug_text.hpp"

extern char** environ;

namespace qm::user_path {

namespace {

// Where execvp looks when PATH is not set.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

std::string inherited_path() {
    const char* env = std::getenv("PATH");
    return env ? env : kDefaultPath;
}

struct Published {
    std::mutex mutex;
    std::shared_future<std::string> value;  // not valid: nothing was begun
};

Published& published() {
    static Published* p = new Published;  // never destroyed: the finder thread may outlive main
    return *p;
}

}  // namespace

void begin_finding(std::function<std::optional<std::string>()> find) {
    std::promise<std::string> promise;
    std::shared_future<std::string> value = promise.get_future().share();
    std::string fallback = inherited_path();
    {
        auto& p = published();
        std::lock_guard lock(p.mutex);
        p.value = value;
    }
    // Detached: at exit nothing waits for a login shell that is still running.
    std::thread([find = std::move(find), promise = std::move(promise), fallback = std::move(fallback)]() mutable {
        std::optional<std::string> found;
        try {
            found = find();
        } catch (...) {
            // the inherited PATH stays
        }
        // The promise is fulfilled on both outcomes, an exception from find included, so waiting
        // path() calls wake up.
        promise.set_value(found ? std::move(*found) : std::move(fallback));
    }).detach();
}

std::string path() {
    std::shared_future<std::string> value;
    {
        auto& p = published();
        std::lock_guard lock(p.mutex);
        // Only the copy is made under the lock. Waiting while holding it would block begin_finding
        // and other path() calls until the finder is done.
        value = p.value;
    }
    return value.valid() ? value.get() : inherited_path();
}

Result<std::string> find_program(const std::string& name, const std::string& search_path) {
    if (name.find('/') != std::string::npos) return name;
    int error = ENOENT;
    if (!name.empty()) {
        size_t start = 0;
        while (true) {
            size_t end = search_path.find(':', start);
            // "/a::/b" yields "/a", "" and "/b"; an empty search_path still yields one empty
            // entry.
            std::string folder = search_path.substr(start, end == std::string::npos ? end : end - start);
            std::string candidate = folder.empty() ? name : folder + "/" + name;
            struct stat st;
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (::access(candidate.c_str(), X_OK) == 0) return candidate;
                // Remembered only for the error text: the search goes on, and an executable file
                // in a later folder still wins.
                error = EACCES;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return fail(os_error_text(error));
}

// May block, as path() waits for a finding under way. The old PATH entry is dropped so that the
// child sees just one.
ChildEnvironment::ChildEnvironment() {
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PATH=", 5) != 0) entries_.emplace_back(*e);
    }
    entries_.push_back("PATH=" + path());
}

char** ChildEnvironment::envp() {
    // Rebuilt on each call, so a copied object points at its own strings and not at the
    // original's. The null at the end is what exec needs to find the array's end.
    pointers_.clear();
    for (auto& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
}

}  // namespace qm::user_path
