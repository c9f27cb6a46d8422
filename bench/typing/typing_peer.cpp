// The peers: a bare WebKitGTK window, with the engine's default settings, whose page
// is one contenteditable element holding the note's text, or the editor library
// alone holding it.
//   typing_peer HTML-FILE WIDTH HEIGHT MARKER SELECTOR   (on a display; see typing_page.hpp)
// SELECTOR names the element that holds the text.

#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "typing_page.hpp"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fputs("usage: typing_peer HTML-FILE WIDTH HEIGHT MARKER SELECTOR\n", stderr);
        return 2;
    }
    qm::bench::load_collector_in_web_processes();
    gdk_set_allowed_backends("x11");
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    gtk_window_set_title(GTK_WINDOW(window), "typing peer");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    qm::bench::serve_typing_page(view, argv[5], argv[4]);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
}
