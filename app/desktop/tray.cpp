#include "app/desktop/tray.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/capture/state.hpp"
#include "app/desktop/state.hpp"

namespace qm::app {

void build_tray(App& app)
{
    auto* tray = app.state().get<TrayState>();
    if (!tray)
        return;
    TrayLabels labels;
    {
        std::lock_guard lock(tray->mutex);
        if (!tray->labels)
            return;
        labels = *tray->labels;
    }
    auto* items = app.platform().status_items;
    std::string id(k_status_item_id);
    if (!items || !items->exists(id))
        return;
    std::optional<std::string> shortcut;
    if (auto* hotkey = app.state().get<HotkeyState>()) {
        std::lock_guard lock(hotkey->mutex);
        shortcut = hotkey->text;
    }
    std::vector<MenuEntry> menu {
        { MenuEntry::Kind::Item, "capture", labels.capture, shortcut },
        { MenuEntry::Kind::Item, "open", labels.open, std::nullopt },
        { MenuEntry::Kind::Separator, {}, {}, std::nullopt },
        { MenuEntry::Kind::Item, "quit", labels.quit, std::nullopt },
    };
    if (auto set = items->set_menu(id, menu); !set)
        std::fputs(fmt::format("[quillmere] tray menu not built: {}\n", set.error()).c_str(), stderr);
}

}
