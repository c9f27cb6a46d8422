#pragma once

// The status-bar item. Where a StatusNotifierWatcher runs on the session bus
// it is an application indicator (whose clicks open its menu: that library
// reports no left click); elsewhere it is an icon in the system tray
// (XEmbed), which reports clicks. Main thread only.

#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <tl/expected.hpp>

#include "app/platform/status_items.hpp"

namespace qm::app::gtk {

class GtkWebViews;

class GtkStatusItems final : public StatusItems {
public:
    // `icon_folder`: a private folder for the indicator's icon file, or why
    // there is none.
    GtkStatusItems(GtkWebViews& web_views, tl::expected<std::string, std::string> icon_folder);
    ~GtkStatusItems() override;

    tl::expected<void, std::string> create(StatusItemOptions options) override;
    bool exists(std::string const& id) override;
    tl::expected<void, std::string> set_menu(std::string const& id, std::vector<MenuEntry> const& entries) override;

    // The item's current menu, or none; for tests.
    [[nodiscard]] GtkWidget* menu(std::string const& id) const;

    struct Item;

private:
    GtkWebViews& m_web_views;
    tl::expected<std::string, std::string> m_icon_folder;
    std::map<std::string, std::unique_ptr<Item>> m_items;
};

// Whether some program owns `name` on the session bus.
[[nodiscard]] bool session_bus_name_has_owner(char const* name);

}
