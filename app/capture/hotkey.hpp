#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "app/capture/state.hpp"

namespace qm::app {

class App;

// The main window's event after every apply that changed something.
inline constexpr char k_capture_hotkey_event[] = "capture-hotkey";

// Main thread. Makes `text` the registered capture shortcut: nothing at all
// when it is already; otherwise the old one is unregistered, the new one
// checked and registered, `HotkeyState` updated, the shortcut registered now
// published to `capture_shortcut_changed` and the main window told with
// "capture-hotkey". Failures also become "[quillmere] shortcut …" lines on
// standard error. A text refused last time is tried again.
void apply_capture_hotkey(App& app, std::string const& text);

// What the main window shows of the shortcut: {hotkey, active, reason}, with
// `hotkey` the text last applied (null before the first apply) and `reason`
// null when it is active. The caller holds the state's lock.
[[nodiscard]] nlohmann::json hotkey_status(HotkeyState const& state);

// Subscribes to every successful settings write: the shortcut saved is
// applied on the main thread unless it is the text last applied, registered
// or refused (a refused one is tried again only after another was chosen),
// and the capture page gets the record as "settings-changed".
void follow_settings_in_capture(App& app);

}
