#pragma once

#ifndef QM_GTK_LAYER
#error "the GTK program sits above the host: nothing below it includes app/gtk/"
#endif

// The application menu as a GtkMenuBar at the top of the main window, above
// the web view. Accelerators are only shown: every key stays with the web view
// and the page's keymap, so the editor's keys are never taken or run twice.
// Standard items act here (About, window and editing commands); action items
// report their id.

#include <functional>
#include <map>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/platform/menus.hpp"

namespace qm::app::gtk {

// The vertical box every configured window holds from creation, so a menu bar
// can go above the view without re-parenting it.
inline constexpr char const* k_content_box_key = "qm-content-box";

// Draws an accelerator in GTK's notation ("<Control>n") beside a menu item's
// text, without binding it; one GTK cannot read draws nothing.
void show_accelerator_label(GtkWidget* item, std::string const& accelerator);

class GtkAppMenuBar final : public AppMenuBar {
public:
    GtkAppMenuBar(std::function<GtkWindow*()> window, std::function<WebKitWebView*()> view);
    ~GtkAppMenuBar() override;
    GtkAppMenuBar(GtkAppMenuBar const&) = delete;
    GtkAppMenuBar& operator=(GtkAppMenuBar const&) = delete;

    tl::expected<void, std::string> show(std::vector<AppMenuNode> const& tree, std::function<void(std::string const&)> on_action) override;
    void set_enabled(std::string const& id, bool enabled) override;
    void set_checked(std::string const& id, bool checked) override;
    void set_text(std::string const& id, std::string const& text) override;

    // Asked first when Paste is chosen, as for Ctrl+V in the view: true when
    // it took the paste (a lone picture, which the view cannot read).
    void on_paste(std::function<bool()> paste) { m_paste = std::move(paste); }

    // The bar shown, for tests.
    [[nodiscard]] GtkWidget* bar() const { return m_bar; }

    // Reached from the items' signal handlers.
    void activated(std::string const& id);
    void standard(std::string const& name, AppMenuNode const& node);

private:
    GtkWidget* build_item(AppMenuNode const& node);
    GtkWidget* build_menu(std::vector<AppMenuNode> const& nodes);
    void release_bar();

    std::function<GtkWindow*()> m_window;
    std::function<WebKitWebView*()> m_view;
    std::function<void(std::string const&)> m_on_action;
    std::function<bool()> m_paste;
    GtkWidget* m_bar = nullptr;
    std::map<std::string, GtkWidget*> m_items;
    std::map<std::string, bool> m_marks;
    // While set, a check item's "activate" is the mark being put back.
    bool m_setting_mark = false;
};

}
