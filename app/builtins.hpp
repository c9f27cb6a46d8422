#pragma once

// The shell's own commands (window, event and application queries the pages
// use), as opposed to the application's 55. Each is granted per calling
// window by a capability of the built-in configuration: "main" has
// "default", "capture" has "capture", every other window (the export pages)
// none. Names are "area:command", as the capabilities list them.

namespace qm::app {

class App;
struct BridgeCall;

// The event through which a window's close request reaches its page.
inline constexpr char const* k_close_requested_event = "quillmere://close-requested";

// Main thread. Refuses with a plain string what the window's capability does
// not grant, then runs the built-in command.
void run_builtin(App& app, BridgeCall& call);

}
