// The user's PATH, for the programs we start. Finding it (from the login
// shell) takes a while, so it is found on a thread of its own while the
// window starts, and is published here instead of into the environment:
// setenv while another thread reads the environment is undefined behaviour.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"

namespace qm::user_path {

// Starts `find` on a thread of its own. From then on path() answers what it
// finds, or, when it finds nothing, the PATH this process inherited. A later
// call replaces the earlier one (tests).
void begin_finding(std::function<std::optional<std::string>()> find);

// The user's PATH: waits for the finding begun, if any; else the inherited PATH.
std::string path();

// The file that running `name` starts: a name with a "/" as it is, else the
// first executable regular file of that name in the folders of `search_path`
// (an empty entry is the working folder). Fails with the text of ENOENT, or
// of EACCES when only files that are not executable were found.
Result<std::string> find_program(const std::string& name, const std::string& search_path);

// An environment for a child program: this process's, with PATH set to path().
class ChildEnvironment {
public:
    ChildEnvironment();
    const std::vector<std::string>& entries() const { return entries_; }
    // The "NAME=value" array for exec, valid while this object is unchanged.
    char** envp();

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace qm::user_path
