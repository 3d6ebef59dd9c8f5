/*
 * Runs the GTK window that shows the embedded front end in a WebKit view. run fills one Shell,
 * which the callbacks reach through g_shell, registers the bridge's services, builds the window
 * and only then starts the application, which adopts the window when activated. Calls from the
 * page arrive as user messages, pass through the bridge and are answered by a PendingReply; events
 * travel the other way through emit_to_page. The page's files come from the embedded table through
 * the custom scheme's handler. Destroying the window sets the shared window and view pointers to
 * null, which is what the null tests in the callbacks look for.
 */
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_channel.hpp"
#include "shell/dialogs.hpp"
#include "shell/end_signals.hpp"
#include "shell/origin.hpp"
#include "shell/page_policy.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/log.hpp"
#include "thelib/process/sys.hpp"

namespace qm::shell {

namespace {

constexpr const char* kTarget = "project::shell";
// The program's module in the web process (web_process/page_module.cpp), in
// a folder of its own: WebKit loads every module of the folder it is given.
constexpr const char* kPageModuleDir = "web-process";
constexpr const char* kPageModule = "quillmarsh-page.so";

// State shared by the callbacks. window and view are borrowed from GTK and set to null by
// on_window_destroy; app is owned by run and stays null until the window has been built. dragging
// is true from the first motion until the dropped data arrives or a leave is confirmed;
// leave_pending marks a leave that may still turn out to be the start of a drop.
struct Shell {
    ShellOptions options;
    Bridge bridge;
    AssetTable assets = embedded_frontend();
    GtkApplication* app = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool destroyed = false;
    bool dragging = false;
    bool leave_pending = false;
    std::string exe_path;
    std::vector<std::string> args;
    std::string test_dialogs;  // answers file of the dialog test hook
};

// Points at the Shell that run owns. It is set before any service or signal handler is registered,
// because they use it without testing it.
Shell* g_shell = nullptr;

// ---- the page's calls ---------------------------------------------------

// One pending answer to the page. It may be answered from any thread; the
// answer itself is always delivered on the main thread.
class PendingReply {
public:
    // The extra reference keeps the message alive after the signal handler returns, since the
    // answer may come much later. deliver hands that reference to the Delivery, and on_main
    // releases it.
    explicit PendingReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
    // Runs when the last copy of the Reply is dropped. If nobody answered, the page gets an error
    // instead of waiting forever.
    ~PendingReply() {
        if (!answered_.exchange(true)) deliver(fail("The call ended without an answer"));
    }
    // The exchange lets only the first caller through: it reads false and delivers. A later caller
    // reads true and its result is dropped, so the message is replied to once.
    void answer(Result<std::string> result) {
        if (!answered_.exchange(true)) deliver(std::move(result));
    }

private:
    struct Delivery {
        WebKitUserMessage* message;
        std::string text;
    };
    // Owns the Delivery through the unique_ptr, so it is freed on return. The source must
    // therefore be removed: a second run would use a freed pointer.
    static gboolean on_main(gpointer data) {
        std::unique_ptr<Delivery> d(static_cast<Delivery*>(data));
        webkit_user_message_send_reply(d->message,
                                       webkit_user_message_new(kAnswerMessage, g_variant_new_string(d->text.c_str())));
        g_object_unref(d->message);
        return G_SOURCE_REMOVE;
    }
    // Wraps the result for the page. A success text is itself JSON and is stored as a string, so
    // the text null becomes {"ok":"null"}; a failure becomes an object with the message under
    // "err".
    void deliver(Result<std::string> result) {
        Json envelope = Json::object();
        if (result) envelope["ok"] = std::move(*result);
        else envelope["err"] = result.error();
        auto* d = new Delivery{message_, to_compact(envelope)};
        message_ = nullptr;
        // When the calling thread owns the main context, on_main runs before this returns; a call
        // from a worker thread is queued for the main loop.
        g_main_context_invoke(nullptr, &PendingReply::on_main, d);
    }
    WebKitUserMessage* message_;
    std::atomic<bool> answered_{false};
};

// A call of the page, as the web-process module sends it: the JSON text
// {command, args}.
gboolean on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer) {
    // Returning FALSE leaves a message of another name unhandled; from here on the message is ours
    // and each path returns TRUE.
    if (g_strcmp0(webkit_user_message_get_name(message), kCallMessage) != 0) return FALSE;
    auto pending = std::make_shared<PendingReply>(message);
    Reply answer = [pending](Result<std::string> r) { pending->answer(std::move(r)); };
    GVariant* params = webkit_user_message_get_parameters(message);
    const char* text = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(params, nullptr)
                           : "";
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("command") || !parsed->at("command").is_string()) {
        answer(fail("Invalid message from the page"));
        return TRUE;
    }
    // A call without "args" gets an empty object. Moving the value out of parsed leaves "command"
    // intact, so it can still be read for the dispatch.
    auto given = parsed->find("args");
    Json args = given != parsed->end() ? std::move(*given) : Json::object();
    g_shell->bridge.dispatch(parsed->at("command").get<std::string>(), std::move(args), answer);
    return TRUE;
}

// ---- events to the page ---------------------------------------------------

void emit_to_page(const std::string& event, const Json& payload) {
    // Once the window is destroyed there is no page to tell, and the event is dropped.
    if (!g_shell->view) return;
    // The variant copies both strings, so the temporary JSON text may go at the end of this
    // statement.
    GVariant* params = g_variant_new("(ss)", event.c_str(), to_compact(payload).c_str());
    webkit_web_view_send_message_to_page(g_shell->view, webkit_user_message_new(kEventMessage, params), nullptr,
                                         nullptr, nullptr);
}

// For the path /tmp/a at 5, 7 this gives {"paths":["/tmp/a"],"position":{"x":5.0,"y":7.0}}. Enter,
// over and leave events carry an empty list, as the paths are known only after the drop.
Json drag_payload(const std::vector<std::string>& paths, double x, double y) {
    return Json{{"paths", paths}, {"position", Json{{"x", x}, {"y", y}}}};
}

void deliver_drop(const std::vector<std::string>& paths, double x, double y) {
    LOG_INFO(kTarget, "Files dropped: {}", paths.size());
    emit_to_page("drag-drop", drag_payload(paths, x, y));
}

// The view is the drop target of the window: the page hears of drags through
// the shell's events, and WebKit never sees the drop (so it never navigates
// to a dropped file).
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
    // Handlers connected to the view run before WebKit's own class handler, so stopping the
    // emission here keeps that one from running. The other three drag handlers do the same.
    g_signal_stop_emission_by_name(widget, "drag-motion");
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    // The first motion of a drag sends both drag-enter and drag-over with the same position; later
    // motions send drag-over alone.
    if (!g_shell->dragging) {
        g_shell->dragging = true;
        emit_to_page("drag-enter", drag_payload({}, x, y));
    }
    emit_to_page("drag-over", drag_payload({}, x, y));
    return TRUE;
}

// GTK sends "leave" before a drop too: the page hears of a leave only when no
// drop follows it.
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (!g_shell->dragging) return;
    // The decision is put off until the main loop is idle. If a drop follows directly,
    // on_drag_drop clears the flag and the idle function sends nothing; otherwise the drag is over
    // and the page is told.
    g_shell->leave_pending = true;
    g_idle_add([](gpointer) -> gboolean {
        if (g_shell->leave_pending) {
            g_shell->leave_pending = false;
            g_shell->dragging = false;
            emit_to_page("drag-leave", drag_payload({}, 0, 0));
        }
        return G_SOURCE_REMOVE;
    }, nullptr);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-drop");
    g_shell->leave_pending = false;
    GdkAtom target = gdk_atom_intern_static_string("text/uri-list");
    // Only asks for the data. It arrives in on_drag_data_received, which has to finish the drag,
    // since returning TRUE accepts the drop.
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint, guint time, gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    g_shell->dragging = false;
    std::vector<std::string> paths;
    // A failed transfer has a negative length, which would become a huge size_t in the cast below.
    // It leaves paths empty, as an empty transfer does.
    if (data && gtk_selection_data_get_length(data) > 0) {
        const guchar* raw = gtk_selection_data_get_data(data);
        paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw),
                                                     static_cast<size_t>(gtk_selection_data_get_length(data))));
    }
    // The drop counts as successful only if it gave at least one local path. FALSE tells the
    // source not to delete its data, as this is a copy.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    // Sent even with no paths, so that a page that saw drag-enter also hears the drag end.
    deliver_drop(paths, x, y);
}

void setup_drop_target(GtkWidget* view) {
    static const GtkTargetEntry kTargets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
    // With no default flags GTK answers nothing by itself: on_drag_motion must report the drag
    // status and on_drag_data_received must finish the drag.
    gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), kTargets, 1, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

// ---- the embedded front end -----------------------------------------------

// `served` is the embedded file's path; its document policy goes with every answer.
// Takes `body`.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body, std::string_view mime,
             std::string_view cache_control = "no-cache", std::string_view served = {}) {
    // The stream takes its own reference to the bytes, so the reference passed in can be released
    // at the end of this function.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", std::string(cache_control).c_str());
    soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
    // Error answers leave served empty. That matches no entry in the table of special documents,
    // so they carry the page's policy.
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy(served).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void respond_text(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view text) {
    // g_bytes_new copies the text, so the caller's string need not outlive the call.
    respond(request, status, reason, g_bytes_new(text.data(), text.size()), "text/plain");
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = request_path(uri ? uri : "");
    const EmbeddedFile* file = path ? g_shell->assets.resolve(*path) : nullptr;
    // Covers both an address that gives no path and a path that resolves to no embedded file.
    if (!file) {
        LOG_WARN(kTarget, "Not found: {}", uri ? uri : "");
        return respond_text(request, 404, "Not Found", "Not found");
    }
    auto content = decompress(file->brotli);
    if (!content) {
        LOG_ERROR(kTarget, "Cannot serve {}: {}", file->path, content.error());
        return respond_text(request, 500, "Internal Server Error", content.error());
    }
    LOG_DEBUG(kTarget, "Serving {} as {}", uri, file->path);
    // The page gets the decompressed block itself, freed when WebKit is done with it.
    uint8_t* data = content->data.release();
    respond(request, 200, "OK", g_bytes_new_with_free_func(data, content->size, free_block, data),
            mime_type_for(file->path), cache_control_for(file->path), file->path);
}

// ---- navigation -----------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        LOG_WARN(kTarget, "Refused a new window");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decisions, such as those on responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Tested before the address check, because a history entry within the app's own origin would
    // pass that check.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
        LOG_INFO(kTarget, "Refused going back or forward to {}", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!is_allowed_navigation(uri ? uri : "")) {
        LOG_WARN(kTarget, "Refused navigation to {}", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Returning null means that no view is made for a page that asks for a new one.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_view_close(WebKitWebView*, gpointer) {
    // Destroying the window leads to on_window_destroy, the same path as when the user closes it.
    if (g_shell->window) gtk_widget_destroy(g_shell->window);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    LOG_ERROR(kTarget, "The web process ended (reason {})", static_cast<int>(reason));
}

// ---- automation -----------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return g_shell->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, 0, 7, 2);
    // The session keeps a reference of its own, so ours is released right after.
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
    LOG_INFO(kTarget, "Automation session started");
}

// ---- services ---------------------------------------------------------------

void restart_now() {
    LOG_INFO(kTarget, "Restarting {}", g_shell->exe_path);
    // This must come before execv, which replaces the process at once and would leave
    // on_window_destroyed uncalled.
    if (g_shell->window) gtk_widget_destroy(g_shell->window);  // ends the children
    std::vector<char*> argv;
    // The pointers refer to the strings kept in the Shell, and execv needs the list to end with a
    // null pointer.
    for (auto& a : g_shell->args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(g_shell->exe_path.c_str(), argv.data());
    // Reached only when execv failed, since on success it does not return.
    LOG_ERROR(kTarget, "Failed to restart: {}", os_error_text(errno));
}

void register_services(Shell& shell) {
    Bridge& b = shell.bridge;
    b.add_service("plugin:app|version", [](const Json&, Reply r) { r(to_compact(Json(app_settings::app_version()))); });
    b.add_service("plugin:app|name", [](const Json&, Reply r) { r(to_compact(Json(kProductName))); });
    b.add_service("plugin:process|restart", [](const Json&, Reply r) {
        if (g_shell->exe_path.empty()) return r(fail("Cannot restart: the program's path is unknown"));
        // The answer is JSON text, so a call with no value to return answers with null.
        r(std::string("null"));
        // A moment for the answer to reach the page before it goes.
        g_timeout_add(100, [](gpointer) -> gboolean {
            restart_now();
            return G_SOURCE_REMOVE;
        }, nullptr);
    });
    for (bool save : {false, true}) {
        // save is captured by value, so each of the two services keeps its own kind of dialog
        // after the loop has ended.
        b.add_service(save ? "plugin:dialog|save" : "plugin:dialog|open", [save](const Json& args, Reply r) {
            DialogOptions options = parse_dialog_options(save, args);
            if (!g_shell->test_dialogs.empty()) {
                LOG_INFO(kTarget, "Test dialog {}: {}", save ? "save" : "open", to_compact(args));
                auto answer = test_dialog_answer(g_shell->test_dialogs, options);
                if (!answer) return r(std::move(answer).take_error());
                return r(to_compact(*answer));
            }
            run_file_dialog(GTK_WINDOW(g_shell->window), options, std::move(r));
        });
    }
}

bool test_drop_enabled() {
    const char* drop = std::getenv("QUILLMARSH_TEST_DROP");
    // Only the exact value 1 turns the hook on; "true" or "01" does not.
    return drop && std::string(drop) == "1";
}

void register_test_hooks(Shell& shell) {
    const char* dialogs = std::getenv("QUILLMARSH_TEST_DIALOGS");
    if (dialogs && *dialogs) {
        shell.test_dialogs = dialogs;
        LOG_WARN(kTarget, "Test hook: dialogs answered from {}", dialogs);
    }
    if (test_drop_enabled()) {
        LOG_WARN(kTarget, "Test hook: file drops from the page");
        shell.bridge.add_test_hook("test|drop", [](const Json& args, Reply r) {
            std::vector<std::string> paths;
            if (args.is_object() && args.contains("paths") && args.at("paths").is_array()) {
                for (const Json& p : args.at("paths"))
                    if (p.is_string()) paths.push_back(p.get<std::string>());
            }
            // Replays the events of a real drag in their usual order, without GTK. The position
            // 400, 300 is the middle of the default 800 x 600 window.
            emit_to_page("drag-enter", drag_payload({}, 400, 300));
            emit_to_page("drag-over", drag_payload({}, 400, 300));
            deliver_drop(paths, 400, 300);
            r(std::string("null"));
        });
    }
}

// ---- the window -------------------------------------------------------------

void on_window_destroy(GtkWidget*, gpointer) {
    // GTK may emit "destroy" more than once for a widget; the flag makes the owner's callback run
    // a single time.
    if (g_shell->destroyed) return;
    g_shell->destroyed = true;
    // Both pointers are cleared before the callback runs, so an event emitted from inside it is
    // dropped by emit_to_page.
    g_shell->window = nullptr;
    g_shell->view = nullptr;
    if (g_shell->options.on_window_destroyed) g_shell->options.on_window_destroyed();
}

// The folder of the program's web-process module, as the program ships it.
std::string page_module_dir() {
    for (const auto& place : sys::program_file_places(kPageModuleDir)) {
        std::error_code ec;
        // The first place that holds the module wins. With the error code, a place that cannot be
        // examined counts as a miss instead of throwing.
        if (std::filesystem::is_regular_file(place / kPageModule, ec)) return place.string();
    }
    return {};
}

void on_initialize_web_process(WebKitWebContext* context, gpointer) {
    std::string dir = page_module_dir();
    if (dir.empty()) {
        LOG_ERROR(kTarget, "The web-process module {} is missing: the page cannot reach the program", kPageModule);
        return;
    }
    // WebKit emits this signal just before it starts a web process, which is when the folder and
    // the start data must be set. The module receives the app's origin as its start data.
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_string(std::string(kAppOrigin).c_str()));
}

WebKitWebView* build_view(Shell& shell) {
    WebKitWebContext* context = webkit_web_context_get_default();
    // One page of our own, no browsing: WebKit keeps no cache of pages or of
    // resources no longer in use (saves some 6 MiB across the processes).
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Has to be registered before build_window loads the first address, which uses this scheme.
    webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_scheme_request, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
    if (shell.options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }

    // The page's calls and the program's events go through the program's
    // module in the web process (see bridge_channel.hpp); the page's world of
    // the top frame gets `window.__QUILLMARSH__` over that channel.
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_process), nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The same two conditions under which run ends up registering "test|drop", so the script and
    // the bridge agree on whether the hook exists.
    bool hooks = shell.options.automation && test_drop_enabled();
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(hooks).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, std::getenv("QUILLMARSH_DEVTOOLS") != nullptr);

    // The context, the content manager and the automation flag can only be given at construction,
    // hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              shell.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    GdkRGBA background{0.07, 0.04, 0.18, 1.0};
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_page_message), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    setup_drop_target(GTK_WIDGET(view));
    return view;
}

// The application icon that the page shows ("/icon.png"), at 32 x 32; a
// drawn one when the front end has none.
GdkPixbuf* window_icon(const AssetTable& assets) {
    // The caller owns the returned image in either case. The loader's own image is only borrowed
    // and goes with the loader, but the scaled one is a new object. An image that is not square is
    // stretched to 32 x 32.
    if (const EmbeddedFile* file = assets.find_exact("/icon.png")) {
        if (auto png = decompress(file->brotli)) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            GdkPixbuf* scaled = nullptr;
            if (gdk_pixbuf_loader_write(loader, png->data.get(), png->size, nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr)) {
                if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader))
                    scaled = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
            } else {
                gdk_pixbuf_loader_close(loader, nullptr);
            }
            g_object_unref(loader);
            if (scaled) return scaled;
        }
    }
    // Each row takes 32 * 4 = 128 bytes, so 32 rows need 4096. The pixels are not copied and no
    // free function is given, so the buffer must outlive the image.
    return gdk_pixbuf_new_from_data(window_icon_rgba(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr,
                                    nullptr);
}

// The window and its page are made before the application registers itself
// (on the session bus, which can take tens of milliseconds), so the web
// processes start and the page loads meanwhile; the application takes the
// window when it is activated.
Status build_window(Shell& shell) {
    // Switching the theme to its dark variant reloads it (some 25 ms): done
    // at the main loop's first turn, while the web process starts, and still
    // before the window's first frame is drawn.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);

    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(shell.window, "main");
    gtk_window_set_title(GTK_WINDOW(shell.window), kProductName);
    gtk_window_set_default_size(GTK_WINDOW(shell.window), 800, 600);
    GdkPixbuf* icon = window_icon(shell.assets);
    gtk_window_set_icon(GTK_WINDOW(shell.window), icon);
    g_object_unref(icon);

    shell.view = build_view(shell);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    webkit_web_view_load_uri(shell.view, std::string(kAppOrigin).c_str());
    gtk_widget_show_all(shell.window);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    // The load has been started, but calls from the page are handled by the main loop, so setup
    // can still add services before the first one is dispatched, as long as it does not turn the
    // loop itself.
    if (shell.options.setup) {
        Status ready = shell.options.setup(shell.bridge);
        if (!ready) {
            // This still runs on_window_destroy and with it the owner's callback; the error then
            // makes run print it and return 1.
            gtk_widget_destroy(shell.window);
            return ready;
        }
    }
    return {};
}

void on_activate(GtkApplication* app, gpointer) {
    Shell& shell = *g_shell;
    // The window may already be gone by the time of activation, and a repeated activation finds it
    // adopted; both do nothing. Once added, the window keeps the application running until it is
    // destroyed.
    if (shell.window && !gtk_window_get_application(GTK_WINDOW(shell.window))) {
        gtk_application_add_window(app, GTK_WINDOW(shell.window));
    }
}

}  // namespace

std::string webkit_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

int run(int argc, char** argv, ShellOptions options) {
    auto shell = std::make_unique<Shell>();
    shell->options = std::move(options);
    // Copied so that restart_now can start the program again with the same arguments.
    for (int i = 0; i < argc; ++i) shell->args.emplace_back(argv[i]);
    if (auto exe = sys::get_exe_path()) shell->exe_path = exe->string();
    g_shell = shell.get();

    // Unlike gtk_init, this reports a missing display instead of ending the process, so the
    // message and exit code are chosen here.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "error while running %s application: cannot open display: %s\n", kShellName,
                     display ? display : "");
        return 1;
    }
    // Done before the window is built, so the services are in place when the page starts loading.
    register_services(*shell);
    if (shell->options.automation) register_test_hooks(*shell);

    if (Status built = build_window(*shell); !built) {
        std::fprintf(stderr, "Failed to setup app: %s\n", built.error().c_str());
        return 1;
    }
    // Non-unique: a second start runs as its own instance instead of activating the first.
    shell->app = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(shell->app, "activate", G_CALLBACK(on_activate), nullptr);
    // Asked to end (log-out, kill): close the window as the user would, so
    // that no child process is left behind.
    on_end_signal([] {
        // The window goes first, so its destroy handler runs before the application quits. It may
        // already be null if the user closed it.
        if (g_shell->window) gtk_widget_destroy(g_shell->window);
        g_application_quit(G_APPLICATION(g_shell->app));
    });
    // Only the program's name is passed on, so GApplication does not try to interpret the
    // remaining arguments.
    char* app_argv[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(shell->app), 1, app_argv);
    g_object_unref(shell->app);
    if (status != 0) {
        std::fprintf(stderr, "error while running %s application: exit status %d\n", kShellName, status);
        return status;
    }
    return 0;
}

}  // namespace qm::shell
