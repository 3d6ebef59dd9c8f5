// The program's module in WebKit's web process. It carries the page's calls to
// the program and the program's events to the page as WebKit user messages,
// so the program itself runs no JavaScript engine to read or answer them.
//
// The channel function lives in a script world of this module's own, made
// only in the top frame and only while that frame shows the app's own origin:
// no other frame, and no code of the page's world, can reach it; the page's
// code reaches it through the DOM events of bridge_channel.hpp.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shell/bridge_channel.hpp"

namespace {

struct Module {
    WebKitScriptWorld* world = nullptr;
    std::string origin;  // the app's origin, "quillmarsh://localhost/"
};

Module g_module;

void finish_call(JSCValue* done, bool sent, const char* text) {
    JSCContext* ctx = jsc_value_get_context(done);
    JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, sent ? TRUE : FALSE, G_TYPE_STRING, text,
                                               G_TYPE_NONE);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(ctx);
}

// `data` is the call's `done` function, referenced until the answer comes.
void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* answer =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    GVariant* text = answer ? webkit_user_message_get_parameters(answer) : nullptr;
    if (text && g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)) {
        finish_call(done, true, g_variant_get_string(text, nullptr));
    } else {
        finish_call(done, false, error ? error->message : "The program sent no answer");
    }
    if (error) g_error_free(error);
    if (answer) g_object_unref(answer);
    g_object_unref(done);
}

// post(text, done): the channel's one way to the program.
void post(JSCValue* text, JSCValue* done, gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    if (!jsc_value_is_string(text) || !jsc_value_is_function(done)) return;
    gchar* message_text = jsc_value_to_string(text);
    WebKitUserMessage* message =
        webkit_user_message_new(qm::shell::kCallMessage, g_variant_new_take_string(message_text));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, g_object_ref(done));
}

bool shows_app_origin(WebKitFrame* frame) {
    const char* uri = webkit_frame_get_uri(frame);
    return uri && std::string(uri).rfind(g_module.origin, 0) == 0;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame) || !shows_app_origin(frame)) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* channel = jsc_context_evaluate(ctx, qm::shell::kChannelScript, -1);
    JSCValue* post_fn = jsc_value_new_function(ctx, nullptr, G_CALLBACK(post), page, nullptr, G_TYPE_NONE, 2,
                                               JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    if (jsc_value_is_function(channel)) {
        JSCValue* result = jsc_value_function_call(channel, JSC_TYPE_VALUE, post_fn, G_TYPE_NONE);
        if (result) g_object_unref(result);
    }
    jsc_context_clear_exception(ctx);
    g_object_unref(post_fn);
    g_object_unref(channel);
    g_object_unref(ctx);
}

// An event of the program: window.__QUILLMARSH__.__emit(name, payload) in the
// page's world of the top frame.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), qm::shell::kEventMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) return TRUE;
    const char* name = nullptr;
    const char* payload = nullptr;
    g_variant_get(params, "(&s&s)", &name, &payload);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame || !shows_app_origin(frame)) return TRUE;
    JSCContext* ctx = webkit_frame_get_js_context(frame);
    JSCValue* bridge = jsc_context_get_value(ctx, "__QUILLMARSH__");
    if (jsc_value_is_object(bridge)) {
        JSCValue* value = jsc_value_new_from_json(ctx, payload);
        if (value) {
            JSCValue* result = jsc_value_object_invoke_method(bridge, "__emit", G_TYPE_STRING, name, JSC_TYPE_VALUE,
                                                              value, G_TYPE_NONE);
            if (result) g_object_unref(result);
            g_object_unref(value);
        }
    }
    jsc_context_clear_exception(ctx);
    g_object_unref(bridge);
    g_object_unref(ctx);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

// WebKit's entry: `data` is the app's origin ("s"), given by the program.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                GVariant* data) {
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
    g_module.origin = g_variant_get_string(data, nullptr);
    if (g_module.origin.empty()) return;
    g_module.world = webkit_script_world_new_with_name("quillmarsh-bridge");
    g_signal_connect(g_module.world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
