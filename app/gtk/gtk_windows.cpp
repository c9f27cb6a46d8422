/*
 * Builds the application's GTK windows and routes their signals back to the factory's handlers.
 * Each signal gets its own heap WindowBinding holding the factory and the window's label, and GTK
 * frees it through release_binding when that connection goes, so handlers reach the factory and
 * know the window only by label. Configured windows get a vertical content box, any saved
 * geometry, and close, move, state and drop reporting. The capture panel is an undecorated,
 * always-above utility window with optional rounded corners and focus reporting. Export windows
 * are offscreen and kept by label, so destroy_window finds them.
 */
#include "app/gtk/gtk_windows.hpp"

#include <cmath>

#include "app/gtk/gtk_menu_bar.hpp"

namespace qm::app::gtk {

namespace {

// Owned by the one signal connection it is passed to; the label tells the shared handlers which
// window fired.
struct WindowBinding {
    GtkWindowFactory* factory;
    std::string label;
};

void release_binding(gpointer data, GClosure*)
{
    delete static_cast<WindowBinding*>(data);
}

// Returning TRUE stops GTK's default handling, so a window whose close handler answers true is not
// destroyed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* binding = static_cast<WindowBinding*>(data);
    return binding->factory->close_requested(binding->label) ? TRUE : FALSE;
}

// Fires on moves and resizes; FALSE lets the window's other handlers still run.
gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data)
{
    auto* binding = static_cast<WindowBinding*>(data);
    binding->factory->geometry_changed(binding->label, GTK_WINDOW(widget));
    return FALSE;
}

// Fires on maximise, iconify and fullscreen changes, which configure-event alone may not report.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState*, gpointer data)
{
    auto* binding = static_cast<WindowBinding*>(data);
    binding->factory->geometry_changed(binding->label, GTK_WINDOW(widget));
    return FALSE;
}

// Each call allocates a fresh binding, so a window connected to three signals holds three copies
// of its label, each freed with its own connection.
void connect(gpointer widget, char const* signal, GCallback callback, GtkWindowFactory* factory, std::string const& label)
{
    g_signal_connect_data(widget, signal, callback, new WindowBinding { factory, label }, release_binding, GConnectFlags(0));
}

// Runs before WebKit's own handler, which still gets the data: the page's
// drop goes on as ever, and the host learns what the engine hides from it.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer binding_data)
{
    // Null when the drag carries no URI list, such as dragged text; then nothing is reported.
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris)
        return;
    std::vector<std::string> list;
    for (gchar** uri = uris; *uri; ++uri)
        list.emplace_back(*uri);
    g_strfreev(uris);
    // A URI list with no entries is not reported either.
    if (list.empty())
        return;
    auto* binding = static_cast<WindowBinding*>(binding_data);
    binding->factory->dropped(binding->label, std::move(list));
}

struct PanelLook {
    double radius;
};

// The panel's rounded corners: the web view draws into this clip.
gboolean clip_corners(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    double radius = static_cast<PanelLook*>(data)->radius;
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    // Caps the radius at half of each side so the arcs cannot overlap: a 300 by 40 panel with
    // radius 30 uses 20, making the short ends full semicircles.
    radius = std::min({ radius, width / 2, height / 2 });
    // SOURCE with a clear colour wipes the whole surface to transparent, so whatever lies outside
    // the clip below stays see-through.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Four quarter arcs, clockwise from the top right; cairo_arc joins each to the last with a
    // straight edge, giving the sides.
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    // FALSE lets the window's own drawing, and the web view's, go on inside the clip.
    return FALSE;
}

void release_look(gpointer data, GClosure*)
{
    delete static_cast<PanelLook*>(data);
}

using FocusHandler = std::function<void(bool)>;

void release_focus_handler(gpointer data, GClosure*)
{
    delete static_cast<FocusHandler*>(data);
}

// Connected after GTK's own handler, so the window already answers is-active for the new state.
gboolean on_panel_focus(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    (*static_cast<FocusHandler*>(data))(event->in != FALSE);
    // FALSE leaves the event to any later handlers.
    return FALSE;
}

}

GtkWindowFactory::GtkWindowFactory(PageHost& pages, GtkApplication* application)
    : m_pages(pages)
    , m_application(application)
{
}

// With no handler set the answer is false, so GTK destroys the window.
bool GtkWindowFactory::close_requested(std::string const& label)
{
    return m_on_close ? m_on_close(label) : false;
}

void GtkWindowFactory::dropped(std::string const& label, std::vector<std::string> uris)
{
    if (m_on_drop)
        m_on_drop(label, std::move(uris));
}

void GtkWindowFactory::geometry_changed(std::string const& label, GtkWindow* window)
{
    // Hidden windows are not reported.
    if (!m_on_geometry || !gtk_widget_get_visible(GTK_WIDGET(window)))
        return;
    WindowGeometry geometry;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    geometry.maximized = gtk_window_is_maximized(window) != FALSE;
    // Iconified and fullscreen windows are not reported either, so the saved geometry stays that
    // of a normal or maximised window.
    if (native && (gdk_window_get_state(native) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN)) != 0)
        return;
    gtk_window_get_position(window, &geometry.x, &geometry.y);
    gtk_window_get_size(window, &geometry.width, &geometry.height);
    m_on_geometry(label, geometry);
}

GtkWindow* GtkWindowFactory::create_configured(config::WindowConfig const& config, std::optional<WindowGeometry> const& saved)
{
    auto* window = GTK_WINDOW(gtk_application_window_new(m_application));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    // Only the minimum fields are read, because GDK_HINT_MIN_SIZE is the only flag passed.
    GdkGeometry hints {};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    int width = config.width;
    int height = config.height;
    // A saved size below the configured minimum is raised to it: saved 200 wide with min_width 400
    // opens 400 wide. A position comes only from a saved geometry.
    if (saved) {
        width = std::max(saved->width, config.min_width);
        height = std::max(saved->height, config.min_height);
        gtk_window_move(window, saved->x, saved->y);
    }
    gtk_window_set_default_size(window, width, height);
    if (saved && saved->maximized)
        gtk_window_maximize(window);
    auto* view = m_pages.new_view(config.label, window, config.url);
    connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this, config.label);
    // A vertical box from creation: a menu bar can go above the view without re-parenting it.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed at the end, so a widget later packed at the start sits above the view.
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Kept on the window under k_content_box_key, so code holding only the window can find the
    // box.
    g_object_set_data(G_OBJECT(window), k_content_box_key, box);
    connect(window, "delete-event", G_CALLBACK(on_delete), this, config.label);
    connect(window, "configure-event", G_CALLBACK(on_configure), this, config.label);
    connect(window, "window-state-event", G_CALLBACK(on_window_state), this, config.label);
    // Shows the box and the view along with the window.
    gtk_widget_show_all(GTK_WIDGET(window));
    return window;
}

tl::expected<void, std::string> GtkWindowFactory::create_capture_panel(CapturePanelOptions const& options)
{
    // A plain toplevel, not an application window, so it is not tied to m_application.
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window)
        return tl::unexpected(std::string("the capture window cannot be created"));
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_default_size(window, options.width, options.height);
    // Both the default and the requested size: with resizing off, the request fixes the panel at
    // width by height.
    gtk_widget_set_size_request(GTK_WIDGET(window), options.width, options.height);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_focus_on_map(window, TRUE);
    gtk_window_set_deletable(window, FALSE);
    // Its own group: a modal dialog of the main window leaves the panel usable.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window);
    // The window holds its own reference to the group, so this one is dropped.
    g_object_unref(group);

    auto* view = m_pages.new_view(options.label, window, options.page);
    // Transparent corners only where a compositor can show them; elsewhere
    // the panel stays an opaque rectangle.
    GdkScreen* screen = gtk_window_get_screen(window);
    GdkVisual* rgba = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
    if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(GTK_WIDGET(window), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        GdkRGBA clear { 0, 0, 0, 0 };
        // A clear page background lets the transparent corners that clip_corners paints show
        // through.
        webkit_web_view_set_background_color(view, &clear);
        // The radius is copied into a PanelLook freed with this connection, so the options need
        // not outlive the call.
        g_signal_connect_data(window, "draw", G_CALLBACK(clip_corners), new PanelLook { options.corner_radius }, release_look, GConnectFlags(0));
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    connect(window, "delete-event", G_CALLBACK(on_delete), this, options.label);
    // Each of the two signals gets its own copy of the handler, freed with its own connection.
    if (options.on_focus) {
        for (auto const* signal : { "focus-in-event", "focus-out-event" })
            g_signal_connect_data(window, signal, G_CALLBACK(on_panel_focus), new FocusHandler(options.on_focus), release_focus_handler, G_CONNECT_AFTER);
    }
    // Only the view is shown and the window is realized, not shown: the panel is created hidden,
    // its native window ready for when it is shown.
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(GTK_WIDGET(window));
    return {};
}

tl::expected<void, std::string> GtkWindowFactory::create_export_window(ExportWindowOptions const& options)
{
    // Laid out and drawn like any window, never on the screen: no window
    // manager sees it, so it is never focused, listed or decorated.
    auto* window = GTK_WINDOW(gtk_offscreen_window_new());
    if (!window)
        return tl::unexpected(std::string("the export window cannot be created"));
    gtk_window_set_title(window, options.title.c_str());
    // Size in device pixels: a width of 800 at zoom 1.5 gives 1200; lround rounds halves away from
    // zero.
    int width = static_cast<int>(std::lround(options.width * options.zoom));
    int height = static_cast<int>(std::lround(options.height * options.zoom));
    gtk_window_set_default_size(window, width, height);
    gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    gtk_window_set_resizable(window, FALSE);
    auto* view = m_pages.new_view(options.label, window, options.page, [&](WebKitWebView* view) {
        auto* settings = webkit_web_view_get_settings(view);
        // Snapshots and prints of the software-drawn page, the same on every machine.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_print_backgrounds(settings, TRUE);
        // The page measures CSS pixels; its pictures are taken at this many
        // device pixels each.
        webkit_web_view_set_zoom_level(view, options.zoom);
    });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(GTK_WIDGET(window));
    // Kept by label so destroy_window can find it; only windows recorded here can be destroyed
    // through it.
    m_export_windows[options.label] = window;
    return {};
}

void GtkWindowFactory::exclude_from_windows_menu(std::string const&)
{
    // An offscreen window is in no list of the desktop's.
}

void GtkWindowFactory::destroy_window(std::string const& label)
{
    // Any label not in m_export_windows, configured windows and the capture panel included, is
    // ignored.
    auto found = m_export_windows.find(label);
    if (found == m_export_windows.end())
        return;
    auto* window = found->second;
    // Erased before the window is destroyed, so the label is already gone when the gone-handler
    // runs.
    m_export_windows.erase(found);
    gtk_widget_destroy(GTK_WIDGET(window));
    if (m_on_export_gone)
        m_on_export_gone(label);
}

}
