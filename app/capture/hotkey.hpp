#pragma once

#include <string>

namespace qm::app {

class App;

// Main thread. Makes `text` the registered capture shortcut: nothing at all
// when it is already; otherwise the old one is unregistered, the new one
// checked and registered, `HotkeyState` updated and the status-bar menu
// rebuilt. Failures become "[quillmere] shortcut …" lines on standard error.
void apply_capture_hotkey(App& app, std::string const& text);

}
