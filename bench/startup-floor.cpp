// The platform's floor for bench/startup: a bare GTK 3 window with a WebKitGTK web view that
// shows the same packed page from memory, with nothing of the host around it but its hardware
// acceleration policy (no persistent profile, content policy, extensions or window settings).
// Prints the same timing marks as the host.
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/brotli.hpp"
#include "core/log.hpp"
#include "core/page_package.hpp"

namespace {

std::map<std::string, std::string> g_files;

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    auto file = g_files.find(path.empty() || path == "/" ? "/index.html" : path);
    if (file == g_files.end()) {
        file = g_files.find("/index.html");
    }
    const char* type = path.ends_with(".js")    ? "text/javascript"
                       : path.ends_with(".css") ? "text/css"
                                                : "text/html";
    GInputStream* stream = g_memory_input_stream_new_from_data(
        file->second.data(), gssize(file->second.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, gint64(file->second.size()), type);
    g_object_unref(stream);
}

gboolean on_draw(GtkWidget* widget, cairo_t*, gpointer) {
    zelkora::log::timing_mark("first-paint");
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_draw), nullptr);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        zelkora::log::timing_mark("page-committed");
        g_signal_connect_after(view, "draw", G_CALLBACK(on_draw), nullptr);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        zelkora::log::timing_mark("page-loaded");
    }
}

}  // namespace

int main(int argc, char** argv) {
    zelkora::log::timing_mark("process-start");
    gtk_init(&argc, &argv);
    for (const zelkora::PackedAsset& asset : zelkora::packed_page().assets) {
        g_files[std::string(asset.key)] =
            zelkora::brotli_decompress(asset.body, asset.plain_size).value();
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "zelkora", serve, nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "startup floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 360, 138);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    // The one setting shared with the host: without it WebKit's own default (GPU compositing,
    // emulated in software here) would dominate the comparison.
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zelkora://app/index.html");
    gtk_main();
    return 0;
}
