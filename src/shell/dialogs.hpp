// The page's open and save dialogs.
//
// plugin:dialog|open {title?, defaultPath?, multiple?, directory?, filters?}
//   answers null when cancelled, else the chosen path, or a list of paths
//   when `multiple` is true.
// plugin:dialog|save {title?, defaultPath?, filters?}
//   answers null when cancelled, else the chosen path.
// `filters` is a list of {name, extensions: ["png", ...]}.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace qm::shell {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogOptions {
    bool save = false;
    std::string title;
    std::string default_path;
    bool multiple = false;
    bool directory = false;
    std::vector<DialogFilter> filters;
};

// Reads the page's arguments; members of the wrong type count as absent.
DialogOptions parse_dialog_options(bool save, const Json& args);

// The answer for the chosen paths (none: cancelled).
Json dialog_answer(const DialogOptions& options, const std::vector<std::string>& paths);

// Test hook: the answer that the JSON file at `file` gives for the dialog
// ({"open": <answer>, "save": <answer>}; a missing member is a cancel).
Result<Json> test_dialog_answer(const std::string& file, const DialogOptions& options);

// Shows the dialog over `parent` and replies when it closes.
void run_file_dialog(GtkWindow* parent, const DialogOptions& options, Reply reply);

}  // namespace qm::shell
