// One start of the application, up to the main page's first finished load:
// prints CLOCK_MONOTONIC in nanoseconds at that moment and ends.
//   startup_probe          the assembled application (same library as the program)
//   startup_probe --bare   a plain web view loading the same packaged index.html, no host

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/common/program.hpp"

namespace {

// Flushes stdout itself because _exit skips stdio flushing. Ending through _exit means neither GTK
// nor WebKit runs any teardown after the moment is printed.
[[noreturn]] void report_and_exit()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// Only WEBKIT_LOAD_FINISHED counts, and it ends the process at once, so only the first finished
// load is ever reported.
void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED)
        report_and_exit();
}

// Maps a qmapp request's path into the packaged resources: for example, "/index.html" becomes
// "/app/quillmere/web/index.html". A missing resource fails the request with G_IO_ERROR_NOT_FOUND.
void serve_bare(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    GBytes* bytes = g_resource_lookup_data(qm::app::gtk::packaged_pages(), ("/app/quillmere/web" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
        qm::app::gtk::page_content_type(path).c_str());
    // The memory stream holds its own reference to the bytes, so both can be released here.
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

[[noreturn]] void bare(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    // An ephemeral context keeps nothing on disk, so every bare start begins without stored web
    // data.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "qmapp", serve_bare, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "qmapp");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qmapp");
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1120, 720);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    webkit_web_view_load_uri(view, (std::string(qm::app::k_app_origin) + "index.html").c_str());
    gtk_widget_show_all(window);
    // gtk_main returning means no load ever finished; exiting with 1 makes the benchmark report a
    // failure.
    gtk_main();
    ::_exit(1);
}

}

int main(int argc, char** argv)
{
    // The bare mode is chosen only when --bare is the first argument.
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        bare(argc, argv);
    gdk_set_allowed_backends("x11");
    auto* program = qm::bench::assembled_program("app.quillmere.desktop.probe");
    // A null program ends with status 1, which the benchmark counts as a failed start.
    if (!program)
        return 1;
    // The handler is connected to the main view before run, so its first finished load is the one
    // timed.
    g_signal_connect(program->web_views().view("main"), "load-changed", G_CALLBACK(on_load), nullptr);
    program->run();
    return 1;
}
