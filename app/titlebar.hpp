#pragma once

#include <optional>
#include <string>

namespace qm::app {

enum class TitlebarAction {
    None,
    Minimize,
    Zoom,
};

// The user's choice for a title-bar double-click: "AppleActionOnDoubleClick"
// decides when present ("None", "Minimize", anything else zooms; exact case);
// otherwise "AppleMiniaturizeOnDoubleClick" true minimises and anything else zooms.
[[nodiscard]] TitlebarAction choose_titlebar_action(
    std::optional<std::string> const& action_on_double_click, std::optional<bool> miniaturize_on_double_click);

}
