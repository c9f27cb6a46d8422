#pragma once

// The status-bar item's menu: its texts come from the main window
// (`tray_labels`), its capture entry shows the registered shortcut, and it
// is rebuilt whole whenever either changes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/status_items.hpp"
#include "app/desktop/state.hpp"
#include "result.hpp"

namespace qm::app {

class App;

inline constexpr std::string_view k_status_item_id = "quillmere";

// {capture, open, quit} as strings (other keys ignored), or the array of
// those three strings in that order; anything else is none.
[[nodiscard]] std::optional<TrayLabels> decode_tray_labels(std::optional<nlohmann::json> const& args);

// The four entries: capture (with the shortcut as its accelerator), open,
// a separator, quit.
[[nodiscard]] std::vector<MenuEntry> tray_menu(TrayLabels const& labels, std::optional<std::string> const& shortcut);

// The command: refuses labels it cannot read, else hands them to the main
// thread without waiting and answers null.
[[nodiscard]] Result<nlohmann::json> tray_labels(App& app, std::optional<nlohmann::json> const& args);

// Main thread. Stores the labels and rebuilds the menu.
void apply_tray_labels(App& app, TrayLabels labels);

// Main thread. Sets the status-bar item's menu from the labels and the
// shortcut in `TrayState`; before the front end has supplied labels it
// attaches nothing.
void build_tray(App& app);

// Subscribes to `capture_shortcut_changed`: the shortcut is kept in
// `TrayState` and the menu rebuilt.
void follow_capture_shortcut_in_tray(App& app);

}
