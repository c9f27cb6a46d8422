/*
 * Shows status-bar items as an application indicator when a StatusNotifierWatcher owns its name on
 * the session bus, and otherwise as a GtkStatusIcon. Each item's options, widgets and accelerator
 * group live in an Item held by id in m_items. Signal handlers and menu bindings get raw pointers
 * to that Item, which stays at one heap address while the map owns it. Icon presses and releases
 * note the event time with the web views and go to the options' icon callback, and menu
 * activations go to its menu callback. set_menu builds a new menu each time and replaces the old
 * one.
 */
#include "app/gtk/gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fmt/format.h>

#include "app/gtk/accelerator.hpp"
#include "app/gtk/gtk_bridge.hpp"
#include "app/gtk/gtk_menu_bar.hpp"
#include "app/gtk/template_icon.hpp"
#include "file_writes.hpp"

namespace qm::app::gtk {

struct GtkStatusItems::Item {
    StatusItemOptions options;
    GtkWebViews* web_views = nullptr;
    AppIndicator* indicator = nullptr;
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
    // Holds the shown shortcuts and is attached to no window, so it never
    // takes a key: the indicator's menu exporter reads an item's shortcut
    // from its accelerator here, not from the label's drawing.
    GtkAccelGroup* shown_accelerators = gtk_accel_group_new();

    // Releases one reference to each object it holds; the menu is destroyed before its sunk
    // reference is dropped.
    ~Item()
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (icon)
            g_object_unref(icon);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (indicator)
            g_object_unref(indicator);
        if (menu) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
        g_object_unref(shown_accelerators);
    }
};

namespace {

using Item = GtkStatusItems::Item;

// GDK numbers 2 and 3 are middle and right; 1 and any other number count as left.
TrayIconEvent::Button button_of(guint button)
{
    switch (button) {
    case 2:
        return TrayIconEvent::Button::Middle;
    case 3:
        return TrayIconEvent::Button::Right;
    default:
        return TrayIconEvent::Button::Left;
    }
}

void report(Item* item, GdkEventButton* event, TrayIconEvent::ButtonState state)
{
    // The time is noted even when no icon callback is set.
    item->web_views->note_user_time(event->time);
    if (!item->options.on_icon_event)
        return;
    TrayIconEvent reported;
    // A GDK_2BUTTON_PRESS event is a DoubleClick; every other event type, releases included, is
    // reported as a Click.
    reported.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
    reported.button = button_of(event->button);
    reported.state = state;
    item->options.on_icon_event(reported);
}

// With no menu nothing pops up; gtk_status_icon_position_menu places it next to the tray icon.
void pop_up(Item* item, guint button, guint32 time)
{
    if (!item->menu)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(item->menu), nullptr, nullptr, gtk_status_icon_position_menu, item->icon, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    auto* item = static_cast<Item*>(data);
    report(item, event, TrayIconEvent::ButtonState::Down);
    // A left press pops the menu only when the options ask for it.
    if (event->button == 1 && item->options.menu_on_left_click)
        pop_up(item, event->button, event->time);
    // FALSE lets GTK go on with its own handling of the press.
    return FALSE;
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data)
{
    report(static_cast<Item*>(data), event, TrayIconEvent::ButtonState::Up);
    return FALSE;
}

void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data)
{
    pop_up(static_cast<Item*>(data), button, time);
}

// Per menu item: the owning Item and the entry's id, heap-held and freed by release_menu_binding
// when the handler is disconnected.
struct MenuBinding {
    Item* item;
    std::string id;
};

void on_menu_item(GtkMenuItem*, gpointer data)
{
    auto* binding = static_cast<MenuBinding*>(data);
    if (binding->item->options.on_menu_event)
        binding->item->options.on_menu_event(binding->id);
}

// Shown only, beside the text and in the indicator's exported menu: the
// global shortcut does the work. A text GTK cannot read shows no accelerator.
void show_accelerator(Item* owner, GtkWidget* item, std::optional<std::string> const& text)
{
    if (!text)
        return;
    auto accelerator = gtk_accelerator_of(*text);
    if (!accelerator)
        return;
    show_accelerator_label(item, *accelerator);
    guint key = 0;
    GdkModifierType modifiers {};
    gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    // Only a non-zero key is added; GTK_ACCEL_VISIBLE shows it, while the group, attached to no
    // window, never triggers it.
    if (key != 0)
        gtk_widget_add_accelerator(item, "activate", owner->shown_accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
}

void release_menu_binding(gpointer data, GClosure*)
{
    delete static_cast<MenuBinding*>(data);
}

// Trays do not tint icons: a template mask is drawn white on dark panels.
std::vector<uint8_t> shown_icon(StatusItemOptions const& options, GtkWebViews& web_views)
{
    // Only template icons are whitened, and only under the dark theme; the theme is read when
    // create runs.
    if (options.icon_as_template && web_views.theme() == Theme::Dark)
        return whiten(options.icon);
    return options.icon;
}

GdkPixbuf* pixbuf_of(std::vector<uint8_t> const& rgba, int width, int height)
{
    // A 16×16 icon needs exactly 1024 bytes (16·16·4); any other size, or no data, gives null, and
    // create then falls back to the "text-editor" icon name.
    if (rgba.empty() || rgba.size() != static_cast<size_t>(width) * height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    // RGB with alpha, 8 bits per sample and a row stride of width*4; the pixbuf keeps its own
    // reference to the bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// The indicator takes its icon by file name.
tl::expected<std::string, std::string> icon_file(GdkPixbuf* pixbuf, std::string const& folder, std::string const& id)
{
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // An encoding failure keeps GLib's message when there is one.
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)) {
        std::string message = error ? error->message : "PNG encoding failed";
        g_clear_error(&error);
        return tl::unexpected(message);
    }
    // A folder "/tmp/q" and id "main" give "/tmp/q/main-tray.png", written with atomic_write.
    auto path = fmt::format("{}/{}-tray.png", folder, id);
    auto written = atomic_write(path, std::string_view(buffer, size));
    g_free(buffer);
    if (!written)
        return tl::unexpected(written.error().message);
    return path;
}

}

bool session_bus_name_has_owner(char const* name)
{
    // Without a session bus the name counts as unowned.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // The call times out after 2000 ms; a failed or late call leaves `owned` FALSE.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned != FALSE;
}

// A folder error is kept so that create can report it when an indicator needs its icon file.
GtkStatusItems::GtkStatusItems(GtkWebViews& web_views, tl::expected<std::string, std::string> icon_folder)
    : m_web_views(web_views)
    , m_icon_folder(std::move(icon_folder))
{
}

GtkStatusItems::~GtkStatusItems() = default;

tl::expected<void, std::string> GtkStatusItems::create(StatusItemOptions options)
{
    // Ids are unique: a second create with the same id fails and leaves the first item as it was.
    if (m_items.contains(options.id))
        return tl::unexpected(fmt::format("a status-bar item {} exists already", options.id));
    auto item = std::make_unique<Item>();
    item->web_views = &m_web_views;
    item->options = std::move(options);
    // `id` refers into the Item's options and stays valid after the unique_ptr moves into the map,
    // since the Item itself does not move.
    auto const& id = item->options.id;
    // Null when the RGBA data doesn't match the given size; every path out of create unrefs a
    // non-null pixbuf.
    GdkPixbuf* pixbuf = pixbuf_of(shown_icon(item->options, m_web_views), item->options.icon_width, item->options.icon_height);

    if (session_bus_name_has_owner("org.kde.StatusNotifierWatcher")) {
        if (!m_icon_folder) {
            if (pixbuf)
                g_object_unref(pixbuf);
            return tl::unexpected(fmt::format("no folder for its icon: {}", m_icon_folder.error()));
        }
        std::string icon_name;
        if (pixbuf) {
            // Without its icon file the item still shows, with the theme's
            // generic one.
            if (auto file = icon_file(pixbuf, *m_icon_folder, id))
                icon_name = *file;
        }
        // "text-editor" is the theme icon name used when no icon file was written.
        item->indicator = app_indicator_new(id.c_str(), icon_name.empty() ? "text-editor" : icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!item->indicator) {
            if (pixbuf)
                g_object_unref(pixbuf);
            return tl::unexpected(std::string("the application indicator cannot be created"));
        }
        // The indicator registers only with a menu: an empty one until the
        // front end supplies the labels.
        item->menu = gtk_menu_new();
        // Sinking the floating menu gives the Item the reference that ~Item and set_menu release.
        g_object_ref_sink(item->menu);
        app_indicator_set_menu(item->indicator, GTK_MENU(item->menu));
        app_indicator_set_status(item->indicator, APP_INDICATOR_STATUS_ACTIVE);
    } else {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        item->icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new_from_icon_name("text-editor");
        if (!item->icon) {
            if (pixbuf)
                g_object_unref(pixbuf);
            return tl::unexpected(std::string("the tray icon cannot be created"));
        }
        gtk_status_icon_set_name(item->icon, id.c_str());
        gtk_status_icon_set_title(item->icon, "Quillmere");
        gtk_status_icon_set_visible(item->icon, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect(item->icon, "button-press-event", G_CALLBACK(on_press), item.get());
        g_signal_connect(item->icon, "button-release-event", G_CALLBACK(on_release), item.get());
        g_signal_connect(item->icon, "popup-menu", G_CALLBACK(on_popup_menu), item.get());
    }
    if (pixbuf)
        g_object_unref(pixbuf);
    m_items.emplace(id, std::move(item));
    return {};
}

bool GtkStatusItems::exists(std::string const& id)
{
    return m_items.contains(id);
}

tl::expected<void, std::string> GtkStatusItems::set_menu(std::string const& id, std::vector<MenuEntry> const& entries)
{
    auto it = m_items.find(id);
    if (it == m_items.end())
        return tl::unexpected(fmt::format("no status-bar item {}", id));
    auto* item = it->second.get();
    // The new menu is built in full and handed to the indicator before the old one is destroyed.
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    for (auto const& entry : entries) {
        GtkWidget* widget = nullptr;
        if (entry.kind == MenuEntry::Kind::Separator) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(entry.text.c_str());
            show_accelerator(item, widget, entry.accelerator);
            // Each binding is freed by release_menu_binding when its handler is disconnected,
            // which happens when the menu is destroyed.
            g_signal_connect_data(widget, "activate", G_CALLBACK(on_menu_item), new MenuBinding { item, entry.id }, release_menu_binding, GConnectFlags(0));
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    // show_all makes every entry visible, since new GTK widgets start hidden.
    gtk_widget_show_all(menu);
    // A tray-icon item only stores the menu, which pop_up shows on a click.
    if (item->indicator)
        app_indicator_set_menu(item->indicator, GTK_MENU(menu));
    if (item->menu) {
        gtk_widget_destroy(item->menu);
        g_object_unref(item->menu);
    }
    item->menu = menu;
    return {};
}

GtkWidget* GtkStatusItems::menu(std::string const& id) const
{
    auto it = m_items.find(id);
    // Null for an unknown id, and for a tray-icon item that has no menu yet.
    return it == m_items.end() ? nullptr : it->second->menu;
}

}
