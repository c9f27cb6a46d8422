#pragma once

// GtkSettings "gtk-titlebar-double-click" told as the defaults key the
// command's rule reads. Header-only and free of GTK types so the table can be
// tested without a display.

#include <optional>
#include <string>
#include <string_view>

namespace qm::app::gtk {

[[nodiscard]] inline std::optional<std::string> action_on_double_click_from_gtk(std::optional<std::string_view> setting)
{
    if (!setting)
        return std::nullopt;
    if (*setting == "minimize")
        return "Minimize";
    // "toggle-maximize", "toggle-maximize-horizontally", "toggle-maximize-vertically"
    if (setting->starts_with("toggle-maximize"))
        return "Maximize";
    // "none", "lower", "menu" and anything unknown: GTK itself does nothing
    // for the last three that this command could do.
    return "None";
}

}
