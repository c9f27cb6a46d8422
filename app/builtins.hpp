#pragma once

// The shell's own commands (window, event and menu operations the pages use),
// as opposed to the application's 54. Each is granted per calling window by
// a capability: "main" has "default", "capture" has "capture", every other
// window (the export pages) none.

#include <optional>
#include <string_view>

namespace qm::app {

class App;
struct BridgeCall;

[[nodiscard]] std::optional<std::string_view> capability_of_window(std::string_view window_label);
[[nodiscard]] bool capability_grants(std::string_view capability, std::string_view builtin);

// Main thread. Refuses with a plain string what the window's capability does
// not grant, then runs the built-in command.
void run_builtin(App& app, BridgeCall& call);

}
