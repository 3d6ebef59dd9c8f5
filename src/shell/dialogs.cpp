/*
 * Turns the page's JSON arguments into options, shows GTK's native file chooser, and turns the
 * chosen paths into a JSON answer. run_file_dialog returns once the dialog is shown; the reply
 * comes later from on_response, so it needs the GTK thread and a running main loop. A
 * heap-allocated DialogState links the two.
 */
#include "shell/dialogs.hpp"

#include <filesystem>

#include "thelib/base/log.hpp"
#include "thelib/base/read_file.hpp"

namespace qm::shell {

namespace {

// Missing members and wrong types both give an empty string, so the caller cannot tell them from a
// member that is really empty.
std::string str_member(const Json& args, const char* key) {
    if (args.is_object() && args.contains(key) && args.at(key).is_string()) return args.at(key).get<std::string>();
    return {};
}

bool bool_member(const Json& args, const char* key) {
    return args.is_object() && args.contains(key) && args.at(key).is_boolean() && args.at(key).get<bool>();
}

// Made by run_file_dialog and deleted by on_response. It holds the dialog's reference and a copy
// of the options, since the caller's options may be gone when the user answers.
struct DialogState {
    GtkFileChooserNative* dialog;
    DialogOptions options;
    Reply reply;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* state = static_cast<DialogState*>(data);
    std::vector<std::string> paths;
    // Other responses, such as cancel or closing the dialog, leave `paths` empty, which
    // dialog_answer turns into null.
    if (response == GTK_RESPONSE_ACCEPT) {
        // GTK hands over both the list and its strings, so each name is freed in the loop and the
        // nodes after it.
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* f = files; f; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    state->reply(to_compact(dialog_answer(state->options, paths)));
    // The reply above still reads the options and this line reads the dialog pointer, so the state
    // is deleted last.
    g_object_unref(state->dialog);
    delete state;
}

}  // namespace

DialogOptions parse_dialog_options(bool save, const Json& args) {
    DialogOptions o;
    o.save = save;
    o.title = str_member(args, "title");
    o.default_path = str_member(args, "defaultPath");
    // For a save dialog both stay false whatever the page sends, so its answer is a single path or
    // null.
    if (!save) {
        o.multiple = bool_member(args, "multiple");
        o.directory = bool_member(args, "directory");
    }
    if (args.is_object() && args.contains("filters") && args.at("filters").is_array()) {
        for (const Json& f : args.at("filters")) {
            if (!f.is_object()) continue;
            DialogFilter filter{str_member(f, "name"), {}};
            if (f.contains("extensions") && f.at("extensions").is_array()) {
                for (const Json& e : f.at("extensions")) {
                    if (e.is_string() && !e.get<std::string>().empty()) filter.extensions.push_back(e.get<std::string>());
                }
            }
            // A filter without extensions would match no file, so it is dropped.
            if (!filter.extensions.empty()) o.filters.push_back(std::move(filter));
        }
    }
    return o;
}

Json dialog_answer(const DialogOptions& options, const std::vector<std::string>& paths) {
    if (paths.empty()) return nullptr;
    // With `multiple`, even a single path is answered as a list.
    if (options.multiple) return Json(paths);
    return Json(paths.front());
}

Result<Json> test_dialog_answer(const std::string& file, const DialogOptions& options) {
    QM_TRY(Json answers, load_json_file(file));
    const char* key = options.save ? "save" : "open";
    if (!answers.is_object() || !answers.contains(key)) return Json(nullptr);
    // Passed on as the file has it, without checking that its shape fits `options`.
    return answers.at(key);
}

void run_file_dialog(GtkWindow* parent, const DialogOptions& options, Reply reply) {
    GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title.empty() ? (options.save ? "Save" : "Open") : options.title.c_str();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_path.empty()) {
        std::filesystem::path p(options.default_path);
        std::error_code ec;
        // An existing folder is opened as it is. Otherwise "/docs/a.txt" is split into the folder
        // "/docs", used only if it exists, and the name "a.txt", proposed only when saving. The
        // error-code overloads make an unreadable path count as no folder instead of throwing.
        if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else {
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            if (options.save && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        }
    }
    for (const DialogFilter& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        std::string name = f.name;
        // A filter without a name is labelled by its patterns: "png" and "jpg" give "*.png,
        // *.jpg".
        for (const std::string& ext : f.extensions) {
            gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
            if (f.name.empty()) name += (name.empty() ? "*." : ", *.") + ext;
        }
        gtk_file_filter_set_name(filter, name.c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    auto* state = new DialogState{dialog, options, std::move(reply)};
    // Connected before the dialog is shown, so that no response can come without a handler to
    // reply and free the state.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), state);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qm::shell
