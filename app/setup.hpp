#pragma once

// The setup step: runs once on the main thread when the event loop is ready.
// Fixes the application folder, registers the managed state in its fixed
// order, subscribes the features to each other's changes, starts the
// watcher, builds the capture panel and the status-bar item, and registers
// the capture shortcut.

#include <string>

#include <tl/expected.hpp>

#include "app/startup.hpp"

namespace qm::app {

class App;

// An error is fatal: the caller stops the process with it.
[[nodiscard]] tl::expected<void, std::string> setup_app(App& app, SetupInputs inputs);

// The managed states after the workspace, in their fixed order: the
// watcher's slot, then exports, capture, the updater, support, where the
// program lies and the status-bar menu, from `inputs`. Setup registers them
// through this, and so does every test that builds a program, so that none
// runs wired otherwise; then subscribes the features to each other. Touches
// no file.
void register_states(App& app, SetupInputs inputs);

// Status-bar menu events: "open", "quit" and "capture"; others are ignored.
void on_tray_menu_event(App& app, std::string const& item_id);

}
