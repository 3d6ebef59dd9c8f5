/* The yardstick of the start-up benchmark: the least a WebKitGTK program
 * does to show a page. One 800 x 600 window whose web view loads a tiny page
 * from a custom scheme; with --automation, WebKitWebDriver drives that view.
 *
 *   cc bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

/* main registers a scheme handler that answers from this array, puts one web view in a window and
   enters the GTK main loop, which dispatches the callbacks. The view sits in a file-level pointer
   because the automation callback has to hand it to the driver's session. */
static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body><p>A bare window.</p></body></html>";

static WebKitWebView* view;

static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    /* The stream reads the static array in place, so no destroy function is passed. The size less
       1 leaves out the string's terminating NUL, and the finish call must announce the same
       length. */
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
    webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
    g_object_unref(stream);
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
    (void)session;
    (void)data;
    /* The driver gets the view main has already built instead of a second one; main sets the
       pointer before the loop starts. */
    return view;
}

static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
    (void)context;
    (void)data;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare");
    webkit_automation_session_set_application_info(session, info);
    /* The session holds its own reference, so the one from the constructor is dropped here. */
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
    gboolean automation = FALSE;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
    }
    gtk_init(NULL, NULL);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", on_scheme_request, NULL, NULL);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    /* Both properties can be set only during construction, hence g_object_new with the properties
       instead of setters afterwards. */
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation, NULL));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(view, "bare://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
