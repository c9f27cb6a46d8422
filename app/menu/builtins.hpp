#pragma once

// The "menu:*" built-ins and "resources:close": the page builds a tree, makes
// it the application menu, and changes its items; a click reaches "main" as
// one "quillmere://menu" event.

#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::app {

class App;
struct BridgeCall;

inline constexpr std::string_view k_menu_event = "quillmere://menu";

[[nodiscard]] bool is_menu_builtin(std::string_view name);

// The caller has checked the window's capability and parsed the payload.
void run_menu_builtin(App& app, BridgeCall& call, nlohmann::json const& args);

}
