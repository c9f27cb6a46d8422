#pragma once

#ifndef QM_GTK_LAYER
#error "the GTK program sits above the host: nothing below it includes app/gtk/"
#endif

// GtkSettings "gtk-titlebar-double-click" as the host's action. Header-only
// and free of GTK types so the table can be tested without a display.

#include <optional>
#include <string_view>

#include "app/platform/windows.hpp"

namespace qm::app::gtk {

[[nodiscard]] inline TitlebarAction titlebar_action_from_gtk(std::optional<std::string_view> setting)
{
    // Unset: the desktop's usual choice, zoom.
    if (!setting)
        return TitlebarAction::Zoom;
    if (*setting == "minimize")
        return TitlebarAction::Minimize;
    // "toggle-maximize", "toggle-maximize-horizontally", "toggle-maximize-vertically"
    if (setting->starts_with("toggle-maximize"))
        return TitlebarAction::Zoom;
    // "none", "lower", "menu" and anything unknown: GTK itself does nothing
    // for the last three that this command could do.
    return TitlebarAction::None;
}

}
