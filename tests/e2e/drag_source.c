/* A file manager's drag, for the end-to-end tests: a window titled
 * "drag-source" whose body, dragged with the first button, offers the given
 * addresses as "text/uri-list", as a file manager offers dropped files.
 *   drag_source URI... */
#include <gtk/gtk.h>

static char **uris;

static void give_uris(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
    gpointer user_data)
{
    (void)widget, (void)context, (void)info, (void)time, (void)user_data;
    gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: drag_source URI...\n");
        return 2;
    }
    uris = argv + 1;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
    GtkWidget *body = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(body), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), body);
    static GtkTargetEntry const targets[] = { { "text/uri-list", 0, 0 } };
    gtk_drag_source_set(body, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
    g_signal_connect(body, "drag-data-get", G_CALLBACK(give_uris), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
