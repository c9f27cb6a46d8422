#pragma once

// The shell's own commands (window, event and application queries and the
// application menu the pages use), as opposed to the application's 57. Each
// is granted per calling window by a capability of the built-in
// configuration: "main" has "default", "capture" has "capture", every other
// window (the export pages) none. Names are "area:command", as the
// capabilities list them; tests/cases/commands.json lists them under
// "builtins", in the order of builtin_table().

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::app {

class App;
struct BridgeCall;

// The event through which a window's close request reaches its page.
inline constexpr char const* k_close_requested_event = "quillmere://close-requested";

// Main thread. Answers the call once; `args` is the payload read as JSON,
// discarded when unreadable.
using BuiltinRun = void (*)(App& app, BridgeCall& call, nlohmann::json const& args);

struct BuiltinSpec {
    std::string_view name;
    BuiltinRun run;
};

[[nodiscard]] std::span<BuiltinSpec const> builtin_table();

// Main thread. Refuses with a plain string what the window's capability does
// not grant, then runs the built-in command.
void run_builtin(App& app, BridgeCall& call);

}
