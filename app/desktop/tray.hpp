#pragma once

#include <string_view>

namespace qm::app {

class App;

inline constexpr std::string_view k_status_item_id = "quillmere";

// Main thread. Sets the status-bar item's menu from the labels in
// `TrayState` and the shortcut in `HotkeyState`; before the front end has
// supplied labels it attaches nothing.
void build_tray(App& app);

}
