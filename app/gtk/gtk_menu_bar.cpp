/*
 * Builds a GtkMenuBar from an AppMenuNode tree and packs it at the top of the box stored on the
 * main window under k_content_box_key. Each item's "activate" carries a heap ItemBinding with a
 * copy of its node. Standard items act in standard(), and the others go to activated(), which
 * reports the id to the callback given to show(). m_items maps ids to widgets so set_enabled,
 * set_checked and set_text can reach items later. m_marks keeps the mark the page set for each
 * check item, and m_setting_mark tells a mark put back by code from a user's click.
 */
#include "app/gtk/gtk_menu_bar.hpp"

namespace qm::app::gtk {

namespace {

struct ItemBinding {
    GtkAppMenuBar* bar;
    AppMenuNode node;
};

void release_item_binding(gpointer data, GClosure*)
{
    delete static_cast<ItemBinding*>(data);
}

void on_item_activate(GtkMenuItem*, gpointer data)
{
    auto* binding = static_cast<ItemBinding*>(data);
    if (binding->node.kind == AppMenuNode::Kind::Standard)
        binding->bar->standard(binding->node.standard, binding->node);
    else
        binding->bar->activated(binding->node.id);
}

bool is_fullscreen(GtkWindow* window)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    // A window with no GdkWindow yet counts as not fullscreen.
    return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
}

}

void show_accelerator_label(GtkWidget* item, std::string const& accelerator)
{
    guint key = 0;
    GdkModifierType modifiers {};
    gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    // gtk_accelerator_parse leaves key at 0 for text it cannot read, so nothing is drawn.
    if (key == 0)
        return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // An item whose child is not an accel label keeps its plain label.
    if (GTK_IS_ACCEL_LABEL(child))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, modifiers);
}

GtkAppMenuBar::GtkAppMenuBar(std::function<GtkWindow*()> window, std::function<WebKitWebView*()> view)
    : m_window(std::move(window))
    , m_view(std::move(view))
{
}

GtkAppMenuBar::~GtkAppMenuBar()
{
    release_bar();
}

void GtkAppMenuBar::release_bar()
{
    if (!m_bar)
        return;
    GtkWidget* bar = m_bar;
    // The weak pointer is removed first so the widget, if something else keeps it alive after
    // destroy, never writes into m_bar once this object is gone.
    g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&m_bar));
    m_bar = nullptr;
    gtk_widget_destroy(bar);
}

GtkWidget* GtkAppMenuBar::build_item(AppMenuNode const& node)
{
    switch (node.kind) {
    case AppMenuNode::Kind::Separator:
        return gtk_separator_menu_item_new();
    case AppMenuNode::Kind::Submenu: {
        GtkWidget* item = gtk_menu_item_new_with_label(node.text.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(node.items));
        return item;
    }
    case AppMenuNode::Kind::Standard:
    case AppMenuNode::Kind::Action:
        break;
    }
    // Only action nodes carrying a checked value become check items; standard items are always
    // plain.
    bool const check = node.kind == AppMenuNode::Kind::Action && node.checked.has_value();
    // Literal texts: no mnemonics.
    GtkWidget* item = check ? gtk_check_menu_item_new_with_label(node.text.c_str()) : gtk_menu_item_new_with_label(node.text.c_str());
    if (node.kind == AppMenuNode::Kind::Action) {
        gtk_widget_set_sensitive(item, node.enabled);
        if (node.accelerator)
            show_accelerator_label(item, *node.accelerator);
        // Standard items are not recorded, so the setters ignore their ids; a repeated id keeps
        // the item built last.
        m_items[node.id] = item;
        if (check) {
            m_marks[node.id] = *node.checked;
            // The flag makes the "activate" this set_active emits return early in activated(), so
            // building reports no click.
            m_setting_mark = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *node.checked);
            m_setting_mark = false;
        }
    }
    // release_item_binding frees the copied node when the handler is disconnected, which happens
    // as the item is destroyed.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemBinding { this, node }, release_item_binding, GConnectFlags(0));
    return item;
}

GtkWidget* GtkAppMenuBar::build_menu(std::vector<AppMenuNode> const& nodes)
{
    GtkWidget* menu = gtk_menu_new();
    for (auto const& node : nodes)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(node));
    return menu;
}

tl::expected<void, std::string> GtkAppMenuBar::show(std::vector<AppMenuNode> const& tree, std::function<void(std::string const&)> on_action)
{
    GtkWindow* window = m_window ? m_window() : nullptr;
    auto* box = window ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), k_content_box_key)) : nullptr;
    if (!box || !GTK_IS_BOX(box))
        return tl::unexpected(std::string("the main window has no place for a menu bar"));
    // The old bar goes and both maps are emptied before building, so every id names a widget of
    // the new tree.
    release_bar();
    m_items.clear();
    m_marks.clear();
    m_on_action = std::move(on_action);
    m_bar = gtk_menu_bar_new();
    // The window may go first (at the end of the process): the pointer then clears itself.
    g_object_add_weak_pointer(G_OBJECT(m_bar), reinterpret_cast<gpointer*>(&m_bar));
    for (auto const& node : tree)
        gtk_menu_shell_append(GTK_MENU_SHELL(m_bar), build_item(node));
    gtk_box_pack_start(GTK_BOX(box), m_bar, FALSE, FALSE, 0);
    // pack_start adds after the web view; moving the bar to position 0 puts it above.
    gtk_box_reorder_child(GTK_BOX(box), m_bar, 0);
    gtk_widget_show_all(m_bar);
    return {};
}

void GtkAppMenuBar::set_enabled(std::string const& id, bool enabled)
{
    if (auto it = m_items.find(id); it != m_items.end())
        gtk_widget_set_sensitive(it->second, enabled);
}

void GtkAppMenuBar::set_checked(std::string const& id, bool checked)
{
    auto it = m_items.find(id);
    if (it == m_items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second))
        return;
    // Recorded so activated() can put this mark back after a user's click.
    m_marks[id] = checked;
    m_setting_mark = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
    m_setting_mark = false;
}

void GtkAppMenuBar::set_text(std::string const& id, std::string const& text)
{
    if (auto it = m_items.find(id); it != m_items.end())
        gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
}

void GtkAppMenuBar::activated(std::string const& id)
{
    if (m_setting_mark)
        return;
    auto item = m_items.find(id);
    if (item != m_items.end() && GTK_IS_CHECK_MENU_ITEM(item->second)) {
        // GTK flipped the mark before this handler ran: the page decides it.
        m_setting_mark = true;
        // Restores the page's last mark, so a click only reports the id and the page's next
        // set_checked decides what is shown.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->second), m_marks[id]);
        m_setting_mark = false;
    }
    if (m_on_action)
        m_on_action(id);
}

void GtkAppMenuBar::standard(std::string const& name, AppMenuNode const& node)
{
    GtkWindow* window = m_window ? m_window() : nullptr;
    WebKitWebView* view = m_view ? m_view() : nullptr;
    if (!window)
        return;
    // Names are compared as literal strings; an unknown name with a view present finds no editing
    // command and does nothing.
    if (name == "About") {
        gtk_show_about_dialog(window, "program-name", node.about_name.c_str(), "version", node.about_version.c_str(),
            "comments", node.about_credits.c_str(), nullptr);
    } else if (name == "Minimize") {
        gtk_window_iconify(window);
    } else if (name == "Maximize") {
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
    } else if (name == "Fullscreen") {
        if (is_fullscreen(window))
            gtk_window_unfullscreen(window);
        else
            gtk_window_fullscreen(window);
    } else if (name == "CloseWindow") {
        // The same path as the title bar's close button: the page flushes, then the window hides.
        gtk_window_close(window);
    } else if (name == "Paste" && m_paste && m_paste()) {
        return;
    } else if (view) {
        char const* command = name == "Cut" ? WEBKIT_EDITING_COMMAND_CUT
            : name == "Copy"               ? WEBKIT_EDITING_COMMAND_COPY
            : name == "Paste"              ? WEBKIT_EDITING_COMMAND_PASTE
            : name == "SelectAll"          ? WEBKIT_EDITING_COMMAND_SELECT_ALL
                                           : nullptr;
        if (command)
            webkit_web_view_execute_editing_command(view, command);
    }
}

}
